#pragma once
// Change notices that service code without a request (the upload jobs, the
// Telegram helper runs) sends to the clients of the owner of a row. Thread:
// any; each call uses the connection it is given or opens a worker
// connection of its own.
#include <QString>
#include <QVariant>

namespace VexoCore
{
class DBSimple;
}
namespace ServerController
{
class ControllerBase;
}

namespace Corvane
{
// The "sign" of the users row userId; the empty text when there is none or
// it cannot be read. Reads on db, or on a worker connection of its own when
// db is null.
QString getUserSign(const QVariant& userId, VexoCore::DBSimple* db = nullptr);

// Switches the controller to queued sending and pushes its
// "<controllerName>_srUpdated" to the owner's sign. Nothing for a null
// controller.
void multicastSrUpdatedToOwner(ServerController::ControllerBase* controller, const QVariant& idOwner);
} // namespace Corvane

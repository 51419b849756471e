#pragma once
// Telling a row's owner that the row changed, for the service code that
// serves no request (the upload jobs): the owner's sign and the "srUpdated"
// push of a controller built on the caller's own connection.
// Thread: the caller's; the controller and its connection belong to it.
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
// The "sign" of the user row, or the empty text when there is none.
QString getUserSign(VexoCore::DBSimple* db, const QVariant& userId);

// Switches the controller to queued sending and pushes its
// "<controllerName>_srUpdated" to the owner's sign; nothing for a null
// controller.
void multicastSrUpdatedToOwner(ServerController::ControllerBase* controller, const QVariant& idOwner);
} // namespace Corvane

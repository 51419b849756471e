#pragma once
// Notices to an owner's clients from work that is not a request of that
// owner (jobs on worker threads, start-up): the owner's sign and the
// "<controller>_srUpdated" push to it. Static only; called in the thread
// that owns the controller's database connection.
#include <QString>
#include <QVariant>

namespace VexoCore
{
class DBSimple;
}

namespace ServerController
{
class ControllerBase;

class OwnerNotices
{
public:
    // The "sign" of the users row userId; empty when there is none.
    static QString userSign(VexoCore::DBSimple* db, const QVariant& userId);
    // Switches the controller to the cross-thread send path and pushes its
    // "srUpdated" to the owner's sign; nothing for a null controller.
    static void multicastSrUpdatedToOwner(ControllerBase* controller, const QVariant& idOwner);
};
} // namespace ServerController

#pragma once
// Base of the five generic action handlers: the common failure pattern. Each
// handler runs its work through runGuarded, which turns an int code, a
// standard exception or anything else into a failure answer (rolled back),
// and then sends the handler's answer. Controller's thread only.
#include "vexoServerController/helper/handlers/ControllerHelperBase.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

#include "vexoCore/DTO.h"

namespace ServerController
{
class ActionHandlerBaseControllerHelper : public ControllerHelperBase
{
public:
    explicit ActionHandlerBaseControllerHelper(ControllerBase* const controller)
        : ControllerHelperBase(controller)
    {
    }

    // The same scheme for a controller's own actions (controllers without
    // the generic handlers).
    static void runGuardedFor(ControllerBase* controller, const QString& where, const QString& saFn,
                              int multicast, const QList<QVariant>& receivers, bool catchCodes,
                              const std::function<void()>& work,
                              const std::function<VexoCore::DTO()>& failureMembers = {});

protected:
    // work() builds the success answer; with catchCodes an int thrown by it is
    // answered at once with that code. The answer is then sent with the
    // action, multicast and receivers given (no notification on failure).
    // failureMembers, when given, adds its members to every failure answer.
    void runGuarded(const QString& where, const QString& saFn, int multicast,
                    const QList<QVariant>& receivers, bool catchCodes, const std::function<void()>& work,
                    const std::function<VexoCore::DTO()>& failureMembers = {});
    // Runs checks first: what they throw is answered under saFn as runGuarded
    // answers it (no notification); otherwise handler runs, which answers.
    void runCheckedThen(const QString& where, const QString& saFn, const std::function<void()>& checks,
                        const std::function<void()>& handler);
    // True when the controller's model has an owner column.
    bool modelHasOwner() const;
    // Loads the row named by the model's "id" only when it belongs to the
    // requester; false when it does not exist or is someone else's.
    bool loadOwnedRow() const;
    // {"entry": the model without hidden fields} when the DAO reloads stored
    // rows, else {"entry": null}.
    VexoCore::DTO entryResult() const;
};
} // namespace ServerController

/*
 * Runs a handler's work inside one try block and turns what it throws into a failure answer on the
 * controller. The work only sets the success answer and leaves the sending to the wrapper; work
 * that also sent one would answer twice. The row helpers at the end share the controller's model:
 * the id goes in, the loaded or stored row comes out and becomes the answer's entry.
 */
#include "vexoServerController/helper/handlers/ActionHandlerBaseControllerHelper.h"

#include "vexoServerController/controller/ControllerBase.h"

#include <QJsonObject>

#include "vexoCore/ErrorText.h"
#include "vexoCore/Log.h"

#include <exception>
#include <iostream>

namespace ServerController
{
void ActionHandlerBaseControllerHelper::runGuarded(const QString& where, const QString& saFn, int multicast,
                                                   const QList<QVariant>& receivers, bool catchCodes,
                                                   const std::function<void()>& work,
                                                   const std::function<VexoCore::DTO()>& failureMembers)
{
    runGuardedFor(_controller, where, saFn, multicast, receivers, catchCodes, work, failureMembers);
}

// The type of the exception picks the answer: a thrown int is itself the code, so throw 5 answers
// code 5, while a std::exception or anything else answers code 1 with an exception_description.
void ActionHandlerBaseControllerHelper::runGuardedFor(ControllerBase* controller, const QString& where,
                                                      const QString& saFn, int multicast,
                                                      const QList<QVariant>& receivers, bool catchCodes,
                                                      const std::function<void()>& work,
                                                      const std::function<VexoCore::DTO()>& failureMembers)
{
    // Called only from the catch blocks, so failureMembers sees the state work left behind when it
    // stopped. It must not throw: its exception would leave this function before an answer is
    // sent.
    const auto withMembers = [&failureMembers](VexoCore::DTO result)
    {
        if (failureMembers)
            result.appendParamsFromDTO(failureMembers());
        return result;
    };
    try
    {
        work();
    }
    catch (int code)
    {
        // The rethrow goes to the caller, not to the catch blocks below, and no answer has been
        // set or sent by then.
        if (!catchCodes)
            throw;
        controller->setResponseFailed(code, withMembers(VexoCore::DTO()), true);
        controller->sendResponse(saFn, 0, 0, QList<QVariant>(), 10);
        return;
    }
    catch (const std::exception& e)
    {
        const QString text = QString("%1 exception, %2, description: '%3'.")
                                 .arg(where, QString(), QString::fromStdString(e.what()));
        controller->requestLine(spdlog::level::err, text);
        controller->setResponseFailed(
            1,
            withMembers(VexoCore::DTO{
                {"exception_description", VexoCore::ErrorText::messageOf(QString::fromStdString(e.what()))}}),
            true);
    }
    catch (...)
    {
        const QString text = QString("%1 UNDEFINED exception, %2.").arg(where, QString());
        std::cerr << text.toStdString() << std::endl;
        controller->setResponseFailed(
            1, withMembers(VexoCore::DTO{{"exception_description", QStringLiteral("UNDEFINED exception")}}),
            true);
    }
    controller->sendResponse(saFn, 0, multicast, receivers, 10);
}

void ActionHandlerBaseControllerHelper::runCheckedThen(const QString& where, const QString& saFn,
                                                       const std::function<void()>& checks,
                                                       const std::function<void()>& handler)
{
    // The checks' exception is kept rather than answered here, so that handler runs outside the
    // try: what handler throws reaches the caller and is not mistaken for a failed check.
    std::exception_ptr failure;
    try
    {
        checks();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (!failure)
    {
        handler();
        return;
    }
    // Rethrowing inside runGuarded sorts a failed check by type like any other failure: a check
    // that throws 5 is answered with code 5.
    runGuarded(where, saFn, ControllerBase::MULTICAST_SR_NONE, QList<QVariant>(), true,
               [failure] { std::rethrow_exception(failure); });
}

bool ActionHandlerBaseControllerHelper::modelHasOwner() const
{
    return _controller->model()->hasField(QStringLiteral("rstIdOwner"));
}

bool ActionHandlerBaseControllerHelper::loadOwnedRow() const
{
    // Needs the id already in the model. The model's owner value is overwritten with the
    // requester's, so the lookup by both columns misses a row that belongs to someone else.
    _controller->model()->setValue(QStringLiteral("rstIdOwner"), _controller->idOwner());
    return _controller->dao()->getByUnique(QStringLiteral("id"), QStringList{QStringLiteral("rstIdOwner")});
}
VexoCore::DTO ActionHandlerBaseControllerHelper::entryResult() const
{
    // The "entry" key is present either way, so a client tests its value for null, not for
    // absence.
    if (!_controller->dao()->useRetMode())
        return VexoCore::DTO{{"entry", QJsonValue::Null}};
    VexoCore::DTO entry;
    _controller->model()->appendFieldListToDto(entry, false);
    return VexoCore::DTO{{"entry", QJsonObject(entry)}};
}
} // namespace ServerController

/*
 * Answers session pings and closes a user's open session in the database. A session counts as open
 * while its "type_close" is 0. Closing first loads that row into this controller's model through
 * getOpenedSession, then works out the end time from the kind of close in the request and writes
 * end, duration and kind together.
 */
#include "vexoServerController/controller/baseControllers/SessionBaseController.h"

#include "vexoServerController/controller/baseControllers/OwnerBaseController.h"

#include "vexoCore/ErrorText.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/SessionBaseModel.h"

#include <QDateTime>
#include <QSqlError>
#include <iostream>

namespace ServerController
{
SessionBaseController::SessionBaseController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModel::SessionBaseModel()), db)
{
    setControllerName(_cnSessions);
}

// The shared base actions get the first chance. "trOpen" and "trClose" are reported as known, but
// no work is done and no response sent for them here.
bool SessionBaseController::execAction(const QString& action)
{
    if (baseActionsExecutor(action))
        return true;
    if (action == QLatin1String("trPing"))
    {
        handle_trPing();
        return true;
    }
    return action == QLatin1String("trOpen") || action == QLatin1String("trClose");
}

void SessionBaseController::handle_trPing()
{
    // Each catch only fills in a failure response; the single send after the block answers the
    // ping in every case.
    try
    {
        setResponseOk(VexoCore::DTO());
    }
    catch (int code)
    {
        setResponseFailed(code, VexoCore::DTO(), true);
    }
    catch (const std::exception& e)
    {
        const QString text = QString("%1 exception, %2, description: '%3'.")
                                 .arg(VEXO_LOCATION, QString(), QString::fromStdString(e.what()));
        VexoCore::Log::error(logName(), text);
        setResponseFailed(1,
                          VexoCore::DTO{{"exception_description",
                                         VexoCore::ErrorText::messageOf(QString::fromStdString(e.what()))}},
                          true);
    }
    catch (...)
    {
        const QString text = QString("%1 UNDEFINED exception, %2.").arg(VEXO_LOCATION, QString());
        std::cerr << text.toStdString() << std::endl;
        setResponseFailed(1, VexoCore::DTO{{"exception_description", QStringLiteral("UNDEFINED exception")}},
                          true);
    }
    sendResponse(QStringLiteral("saPing"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
}
// Besides answering yes or no, it replaces the model's id and loads the found row, and callers
// rely on that. A failed query is logged and gives false, just like no open session.
bool SessionBaseController::getOpenedSession(const QVariant& idOwner) const
{
    const QString sql = "SELECT id FROM " + model()->tableName() +
                        " WHERE type_close = 0 AND rstIdOwner=:rstIdOwner" + " LIMIT 1";
    // Declared outside the try so that the handler can still read its lastError().
    QSqlQuery query(db()->sqlDb());
    try
    {
        db()->execSelect(&query, sql, {{":rstIdOwner", idOwner}});
    }
    catch (const std::exception&)
    {
        VexoCore::Log::warn(logName(), QString("%1 error in query: '%2', error: '%3'")
                                           .arg(VEXO_LOCATION, sql, query.lastError().text()));
        return false;
    }
    if (!query.next())
        return false;
    model()->setIdValue(query.value(0));
    return dao()->getByID();
}

// Does nothing when the user has no open session. The owner's row must still exist: otherwise this
// throws before anything is written.
void SessionBaseController::closeOpenedSession(const QVariant& idOwner)
{
    if (!getOpenedSession(idOwner))
        return;
    auto session = model();
    OwnerBaseController owner(VexoModel::ModelFactory::createInstance(_cnOwner), db());
    owner.model()->setIdValue(session->value("rstIdOwner"));
    if (!owner.dao()->getByID())
        throw std::runtime_error(QString("%1, failed to ownerController.dao()->getByID. rstIdOwner: '%2'")
                                     .arg(VEXO_LOCATION, session->value("rstIdOwner").toString())
                                     .toStdString());

    const QJsonValue typeClose = requestParamValue("type_close");
    const qint64 start = session->value("dt_start").toLongLong();
    qint64 end = QDateTime::currentMSecsSinceEpoch();
    // Kind 1 takes the client timeout, in minutes, off the current time: a timeout of 5 moves the
    // end back by 300000 ms. Kind 2 ends the session at its last sync; any other value keeps the
    // current time.
    if (typeClose.toInt() == 1)
        end -= getClientEndSessionTimout() * 60000;
    else if (typeClose.toInt() == 2)
        end = session->value("dt_last_sync").toLongLong();
    // Either correction can land before the start. With start 1000000 and end 900000, the stored
    // end becomes 1000000 and the duration 0, so a duration is never negative.
    const qint64 dtEnd = end < start ? start : end;
    const qint64 duration = end < start ? 0 : end - start;
    dao()->updateByParams("id", {{"id", session->idValue()},
                                 {"dt_end", QString::number(dtEnd)},
                                 {"duration", QString::number(duration)},
                                 {"type_close", typeClose.toVariant()}});
}
} // namespace ServerController

/*
 * Dispatches record answers and change pushes to handlers that adjust the list model and re-emit
 * them as signals for the view. Update and insert pushes pass a throttle, then send a list request
 * built by refreshRequest from the last saved one. The periodic timer uses the same request
 * without a push name. Refreshes go through trGetList with saveParams off, so the saved request
 * stays the common starting point. The answers arrive later and are handled by onSaGetList in the
 * item base.
 */
#include "vexoClientController/controller/ControllerDesktopBase.h"

#include "vexoClientController/model/OriginalModel.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/Utils.h"

namespace ClientController
{
ControllerDesktopBase::ControllerDesktopBase(QQuickItem* parent) : ControllerItemBase(parent)
{
    connect(&m_autoUpdateTimer, &QTimer::timeout, this, &ControllerDesktopBase::onAutoUpdateTimerTimeout);
    connect(&m_srUpdatedTimer, &QTimer::timeout, this, &ControllerDesktopBase::srUpdatedPure);
    connect(&m_srInsertedTimer, &QTimer::timeout, this, &ControllerDesktopBase::srInsertedPure);
    // A coarse timer may fire up to 5 % early: a deferred refresh would then
    // follow the previous one by less than PushThrottleMs.
    m_srUpdatedTimer.setTimerType(Qt::PreciseTimer);
    m_srInsertedTimer.setTimerType(Qt::PreciseTimer);
    // The clocks run from construction, so a push within the first second is deferred as if a
    // refresh had just taken place.
    m_srUpdatedElapsed.start();
    m_srInsertedElapsed.start();
}

ControllerDesktopBase::~ControllerDesktopBase()
{
    m_autoUpdateTimer.stop();
    m_srUpdatedTimer.stop();
    m_srInsertedTimer.stop();
}

bool ControllerDesktopBase::processMessage(const QString& action, SpDto message)
{
    // The base goes first; actions it consumes, such as saGetList, never reach the chain below. A
    // false result tells a derived class that the action is still unhandled.
    if (ControllerItemBase::processMessage(action, message))
        return true;
    if (action == QLatin1String("saLock"))
        onSaLock(message);
    else if (action == QLatin1String("saUnlock"))
        onSaUnlock(message);
    else if (action == QLatin1String("saUpdate"))
        onSaUpdate(message);
    else if (action == QLatin1String("saCreate"))
        onSaCreate(message);
    else if (action == QLatin1String("saRemove"))
        onSaRemove(message);
    else if (action == QLatin1String("saDuplicate"))
        onSaDuplicate(message);
    else if (action == QLatin1String("srUpdated"))
        onSrUpdated(message);
    else if (action == QLatin1String("srInserted"))
        onSrInserted(message);
    else if (action == QLatin1String("srRemoved"))
        onSrRemoved(message);
    else
        return false;
    return true;
}

void ControllerDesktopBase::onSaLock(SpDto message)
{
    // The model is changed before the signal goes out, so the view's handler already sees the new
    // lock owner in the row.
    if (m_originalModel)
        m_originalModel->updateValue(message->value("id").toString(), QStringLiteral("rst_id_user_locked"),
                                     message->value("rst_id_user_locked").toString(), true);
    emit saLock(*message);
}

void ControllerDesktopBase::onSaUnlock(SpDto message)
{
    // An unlock writes the fixed text "1" into the lock field; the message supplies the row id but
    // not the value.
    if (m_originalModel)
        m_originalModel->updateValue(message->value("id").toString(), QStringLiteral("rst_id_user_locked"),
                                     QStringLiteral("1"), true);
    emit saUnlock(*message);
}

void ControllerDesktopBase::onSaUpdate(SpDto message)
{
    emit saUpdate(*message);
}

void ControllerDesktopBase::onSaCreate(SpDto message)
{
    emit saCreate(*message);
}

void ControllerDesktopBase::onSaRemove(SpDto message)
{
    const bool done = message->value("RES").toBool();
    // Error 110 drops the row just like a success does, and saInfo treats that code the same way.
    // Other failures leave the row in place, and the view hears of every outcome through the
    // signal.
    if (done || message->value("ERRCODE").toVariant().toLongLong() == 110)
        removeRowOfMessageId(*message);
    emit saRemove(*message);
}

void ControllerDesktopBase::onSaDuplicate(SpDto message)
{
    emit saDuplicate(*message);
}

// The view removes the row named by the push's "entry".
void ControllerDesktopBase::onSrRemoved(SpDto message)
{
    emit srRemoved(*message);
}

QJsonObject ControllerDesktopBase::refreshRequest(const QString& pushName) const
{
    // Works on a copy, so neither the added condition nor the flags below end up in the saved
    // request. Without a model the limit is 0.
    QJsonObject params = m_trGetListParams;
    VexoCore::Utils::appendDtUpdate2WhereCondition(
        params, m_originalModel ? m_originalModel->maxDtUtcLastUpdate() : 0);
    // onSaGetList empties the model for an own answer unless the answer carries this key. An
    // incremental answer holds just the newer rows, so clearing would lose the rest.
    params.insert("_doNotClearModel", true);
    if (!pushName.isEmpty())
        params.insert("_request", pushName);
    return params;
}

void ControllerDesktopBase::onSrUpdated(SpDto message)
{
    // The flag starts as true, so a controller reacts to these pushes only after it has been
    // switched off.
    if (m_ignoreSrUpdated)
        return;
    // Only the latest push is kept, and start() restarts a running timer. With a refresh at 0 ms
    // and pushes at 300 and 700, the timer is due at 1700, not 1300. A further push at 1100 finds
    // the second elapsed and refreshes at once, with its own message.
    m_lastSrUpdated = *message;
    if (m_srUpdatedElapsed.elapsed() < PushThrottleMs)
    {
        m_srUpdatedTimer.start(PushThrottleMs);
        return;
    }
    srUpdatedPure();
}

void ControllerDesktopBase::onSrInserted(SpDto message)
{
    // Unlike srUpdated, an insert push is dropped completely when list requests are not allowed.
    // For srUpdated only the request is skipped then, and the signal is still emitted.
    if (m_ignoreSrInserted || !m_useTrGetList)
        return;
    m_lastSrInserted = *message;
    if (m_srInsertedElapsed.elapsed() < PushThrottleMs)
    {
        m_srInsertedTimer.start(PushThrottleMs);
        return;
    }
    srInsertedPure();
}

void ControllerDesktopBase::srUpdatedPure()
{
    m_srUpdatedElapsed.restart();
    // The timer repeats by default; without this stop it would send a refresh every second. The
    // stop also cancels a deferred refresh when a push came through directly.
    m_srUpdatedTimer.stop();
    trGetList(refreshRequest(QStringLiteral("srUpdated")), false);
    // Emitted right after the request, so the model does not hold the refreshed rows yet.
    emit srUpdated(m_lastSrUpdated);
}

void ControllerDesktopBase::srInsertedPure()
{
    m_srInsertedElapsed.restart();
    m_srInsertedTimer.stop();
    trGetList(refreshRequest(QStringLiteral("srInserted")), false);
    emit srInserted(m_lastSrInserted);
}

void ControllerDesktopBase::onAutoUpdateTimerTimeout()
{
    // Sent even by an item that does not allow list requests; the kept
    // request stays as the view sent it, so "where" does not grow per period.
    const bool allowed = m_useTrGetList;
    // trGetList returns at once while this flag is off, so it is raised for this one call and then
    // put back.
    m_useTrGetList = true;
    trGetList(refreshRequest(QString()), false);
    m_useTrGetList = allowed;
}

void ControllerDesktopBase::setAutoUpdate(bool autoUpdate)
{
    if (autoUpdate == m_autoUpdate)
        return;
    m_autoUpdate = autoUpdate;
    // The interval is in seconds: the default 30 starts the timer with 30000 ms.
    if (autoUpdate)
        m_autoUpdateTimer.start(m_autoUpdateInterval * 1000);
    else
        m_autoUpdateTimer.stop();
    emit autoUpdateChanged(autoUpdate);
}

void ControllerDesktopBase::setAutoUpdateInterval(int autoUpdateInterval)
{
    if (autoUpdateInterval == m_autoUpdateInterval)
        return;
    m_autoUpdateInterval = autoUpdateInterval;
    // On a running timer the new period takes effect at once; a stopped timer stays stopped and
    // setAutoUpdate uses the stored value later.
    m_autoUpdateTimer.setInterval(autoUpdateInterval * 1000);
    emit autoUpdateIntervalChanged(autoUpdateInterval);
}

void ControllerDesktopBase::onCurrentIdChanged(QString currentId)
{
    emit currentIdChanged(currentId);
}

void ControllerDesktopBase::sendAndCatch(const QString& action, const QJsonObject& params)
{
    try
    {
        sendAction(action, params);
    }
    VEXO_CATCH_ALL(m_logName)
}

void ControllerDesktopBase::trCreate(QJsonObject mapParams)
{
    // As with the other requests here, the answer comes back separately through processMessage, in
    // this case as saCreate.
    sendAndCatch(QStringLiteral("trCreate"), mapParams);
}

void ControllerDesktopBase::trUpdate(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trUpdate"), mapParams);
}

void ControllerDesktopBase::trRemove(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trRemove"), mapParams);
}

void ControllerDesktopBase::trDuplicate(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trDuplicate"), mapParams);
}
} // namespace ClientController

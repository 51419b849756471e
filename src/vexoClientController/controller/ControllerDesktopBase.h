#pragma once
// Base of every QML controller of the desktop client that edits or watches a
// list of records: the create/update/remove/duplicate/lock/unlock answers, the
// reaction to the media server's change pushes with an incremental refresh at
// most once per second, and a periodic refresh.
// Thread: GUI (timers included). Owner: the QML engine, like every item.
#include "vexoClientController/controller/ControllerItemBase.h"

#include <QElapsedTimer>
#include <QTimer>

namespace ClientController
{
class ControllerDesktopBase : public ControllerItemBase
{
    Q_OBJECT
    Q_PROPERTY(bool autoUpdate READ autoUpdate WRITE setAutoUpdate NOTIFY autoUpdateChanged)
    Q_PROPERTY(int autoUpdateInterval READ autoUpdateInterval WRITE setAutoUpdateInterval NOTIFY
                   autoUpdateIntervalChanged)

public:
    // Pushes of one kind closer together than this are answered by one refresh.
    static constexpr int PushThrottleMs = 1000;

    explicit ControllerDesktopBase(QQuickItem* parent = nullptr);
    ~ControllerDesktopBase() override;

    virtual void onSaCreate(SpDto message);
    virtual void onSaUpdate(SpDto message);
    virtual void onSaRemove(SpDto message);
    virtual void onSaDuplicate(SpDto message);
    virtual void onSrRemoved(SpDto message);
    virtual void onSaLock(SpDto message);
    virtual void onSaUnlock(SpDto message);

    bool processMessage(const QString& action, SpDto message) override;

    Q_INVOKABLE void trCreate(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trUpdate(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trRemove(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trDuplicate(QJsonObject mapParams = QJsonObject());

    bool autoUpdate() const { return m_autoUpdate; }
    int autoUpdateInterval() const { return m_autoUpdateInterval; }

    // The last list request limited to rows newer than the newest known row,
    // merged into the model; pushName names the push it answers (may be empty).
    QJsonObject refreshRequest(const QString& pushName) const;

signals:
    void currentIdChanged(QString currentId);
    void saLock(QJsonObject mapParams);
    void saUnlock(QJsonObject mapParams);
    void saCreate(QJsonObject mapParams);
    void saRemove(QJsonObject mapParams);
    void saDuplicate(QJsonObject mapParams);
    void saUpdate(QJsonObject mapParams);
    void srUpdated(QJsonObject mapParams);
    void srInserted(QJsonObject mapParams);
    void srRemoved(QJsonObject mapParams);
    void autoUpdateChanged(bool autoUpdate);
    void autoUpdateIntervalChanged(int autoUpdateInterval);

public slots:
    void setAutoUpdate(bool autoUpdate);
    void setAutoUpdateInterval(int autoUpdateInterval);
    virtual void onAutoUpdateTimerTimeout();

private slots:
    void onCurrentIdChanged(QString currentId);
    void srUpdatedPure();
    void srInsertedPure();

protected:
    // Sends the request; a failure is logged, never thrown into QML.
    void sendAndCatch(const QString& action, const QJsonObject& params);

private:
    void onSrUpdated(SpDto message);
    void onSrInserted(SpDto message);

    QTimer m_autoUpdateTimer;
    int m_autoUpdateInterval = 30;
    bool m_autoUpdate = false;
    QTimer m_srUpdatedTimer;
    QTimer m_srInsertedTimer;
    QElapsedTimer m_srUpdatedElapsed;
    QElapsedTimer m_srInsertedElapsed;
    VexoCore::DTO m_lastSrUpdated;
    VexoCore::DTO m_lastSrInserted;
};
} // namespace ClientController

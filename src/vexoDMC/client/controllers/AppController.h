#pragma once
// The client's face of the media server's "app" controller: the video base
// folder, the relay access test, the shut-down request (and its refusal),
// and the media server's show/stop notices. It also reads and writes the
// relay sign and key in the media server's own settings file on this machine
// ("<root>/etc/corvane.conf", the root being the application directory's
// parent), through a settings object opened for each call; the client's own
// settings are never touched by it.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
// Construct it only after ControllerBase::setClientNetwork.
#include "vexoClientController/controller/ControllerDesktopBase.h"

#include <QJsonObject>

namespace ClientController
{
class AppController : public ControllerDesktopBase
{
    Q_OBJECT
public:
    // How long trShutdownServer holds the caller so the request can leave
    // before the caller quits the program.
    static constexpr int ShutdownSendWaitMs = 200;

    explicit AppController(QQuickItem* parent = nullptr);
    ~AppController() override = default;

    bool processMessage(const QString& action, SpDto message) override;

    // The media server's settings file as this client reaches it.
    static QString serverSettingsPath();

    Q_INVOKABLE void trShutdownServer(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trSetBaseVideoDir(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trGetBaseVideoDir(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trTestP2PAccess(QJsonObject mapParams = QJsonObject());
    // {"p2pSign": "p2pServer/user", "p2pKey": "p2pServer/key"} of the media
    // server's settings file; null for a missing key or file.
    Q_INVOKABLE QJsonObject getServerP2pData();
    // Stores mapParams "p2pKey" (as text) as the media server's relay key.
    Q_INVOKABLE QJsonObject setServerP2pKey(QJsonObject mapParams);

signals:
    void srStopClient();
    void srShowClient();
    void saGetServerp2pSign(QJsonObject mapParams);
    void saSetBaseVideoDir(QJsonObject mapParams);
    void saGetBaseVideoDir(QJsonObject mapParams);
    void saSetKey(QJsonObject mapParams);
    void saTestP2PAccess(QJsonObject mapParams);
    // The media server's refusal of trShutdownServer (a stop it carries out
    // is not answered).
    void saShutdownServer(QJsonObject mapParams);
};
} // namespace ClientController

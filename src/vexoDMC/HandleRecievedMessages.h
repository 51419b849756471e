#pragma once
// The desktop client's message router: every incoming message becomes one
// signal named after its controller ("deviceMessage", "authMessage" ...),
// which every controller item of that kind receives. Relayed messages
// ("tcpRelay_srRequest") are unwrapped and routed again, but only when they
// come from the media server the client talks to through the relay and carry
// the hash of the relay key the client holds.
// Thread: lives in the network thread (moved there by the network object);
// its signals reach the controller items in the GUI thread queued.
// Owner: the network object, through a QSharedPointer.
#include "vexoClientController/network/HandleReceivedMessagesBase.h"

namespace VexoDesktopMediaClient
{
class HandleRecievedMessages : public ClientBase::HandleReceivedMessagesBase
{
    Q_OBJECT
public:
    explicit HandleRecievedMessages(QObject* parent = nullptr);

signals:
    void authMessage(const QString& action, SpDto message);
    void userMessage(const QString& action, SpDto message);
    void appMessage(const QString& action, SpDto message);
    void deviceMessage(const QString& action, SpDto message);
    void deviceTypeMessage(const QString& action, SpDto message);
    void deviceRecStateMessage(const QString& action, SpDto message);
    void eventsMessage(const QString& action, SpDto message);
    void searchDevicesMessage(const QString& action, SpDto message);
    void youtubeSettingsMessage(const QString& action, SpDto message);
    void storageSettingsMessage(const QString& action, SpDto message);
    void telegramSettingsMessage(const QString& action, SpDto message);
    void archiveMessage(const QString& action, SpDto message);
    void archivePlayerMessage(const QString& action, SpDto message);
    void onlineAccessSettingsMessage(const QString& action, SpDto message);
    void devicePasswordMessage(const QString& action, SpDto message);
    void moduleSystemMessage(const QString& action, SpDto message);
    void pluginMessage(const QString& action, SpDto message);
    void peersManagerMessage(const QString& action, SpDto message);
    void imageMessage(const QString& action, SpDto message);

public slots:
    void emitMessage(QString controllerName, QString actionName, SpDto message) override;

private:
    void unwrapRelayed(const QString& actionName, const SpDto& message);
    // Whether a relayed message comes from the media server named in the
    // settings and is signed with its relay key.
    bool isTrustedRelayed(const VexoCore::DTO& outer, const QString& innerFn) const;
};
} // namespace VexoDesktopMediaClient

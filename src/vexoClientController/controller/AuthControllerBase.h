#pragma once
// The "auth" controller: sends the login ("trAuth") and relay sign-up
// ("trSignup") and reports the answers and the relay key errors. A server
// may answer a right sign-in with a device token ("deviceToken"): it is kept
// in the settings, one per server (the host and port connected to) and
// sign, and sent with the next sign-ins of that sign to that server, which
// then knows the device wherever it connects from (sent empty while none is
// kept: that asks the server for one).
// Thread: the program's controller thread (the GUI thread in the client); the
// router's "authMessage" reaches it queued. Owned by its creator (QML or the
// relay link). Construct it only after ControllerBase::setClientNetwork with a
// network that has its router.
#include "vexoClientController/controller/ControllerConsoleBase.h"

#include <QJsonObject>

namespace ClientController
{
class AuthControllerBase : public ControllerConsoleBase
{
    Q_OBJECT
public:
    explicit AuthControllerBase(QObject* parent = nullptr);
    ~AuthControllerBase() override = default;

    bool processMessage(const QString& action, SpDto message) override;

    // What sign-in sends and the settings keep of a typed password: its
    // SHA-512 hash (the users screen stores the same). The clear text never
    // leaves the login window.
    Q_INVOKABLE QString passwordHash(const QString& password) const;

    // The settings key of the device token kept for a server ("host:port")
    // and sign.
    static QString tokenSettingKey(const QString& server, const QString& sign);

public slots:
    void trAuth(QJsonObject mapParams);
    void trSignup(QJsonObject mapParams);

signals:
    void saFailed(QJsonObject mapParams);
    void saAuth(QJsonObject mapParams);
    void saSignup(QJsonObject mapParams);
    void srKeyIsNotMatch(QJsonObject mapParams);
    void srKeyIsEmpty(QJsonObject mapParams);

private:
    // The token's settings key of the last sign-in sent (empty: none).
    QString m_tokenKey;
};
} // namespace ClientController

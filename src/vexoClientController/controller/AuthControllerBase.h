#pragma once
// The "auth" controller: sends the login ("trAuth") and relay sign-up
// ("trSignup") and reports the answers and the relay key errors.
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

public slots:
    void trAuth(QJsonObject mapParams);
    void trSignup(QJsonObject mapParams);

signals:
    void saFailed(QJsonObject mapParams);
    void saAuth(QJsonObject mapParams);
    void saSignup(QJsonObject mapParams);
    void srKeyIsNotMatch(QJsonObject mapParams);
    void srKeyIsEmpty(QJsonObject mapParams);
};
} // namespace ClientController

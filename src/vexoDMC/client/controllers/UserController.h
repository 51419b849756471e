#pragma once
// The client's face of the media server's "users" controller: the users, with
// one list shared by every item of the class.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
// Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class UserController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit UserController(QQuickItem* parent = nullptr);
    ~UserController() override = default;

    // What a user's row keeps of a password and sign-in sends for it: its
    // SHA-512 hash. The clear text never leaves the client.
    Q_INVOKABLE QString passwordHash(const QString& password) const;
};
} // namespace ClientController

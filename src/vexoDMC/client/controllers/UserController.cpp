/*
 * Joins each item to the shared user list, connects the router's signal and offers password
 * hashing to QML.
 */
#include "vexoDMC/client/controllers/UserController.h"

#include "vexoCore/Utils.h"
#include "vexoModel/model/UserModel.h"

namespace ClientController
{
UserController::UserController(QQuickItem* parent) : ListControllerBase(parent)
{
    // The list key is the plural "users", while the router's signal is userMessage.
    useSharedList(QStringLiteral("users"), []
                  { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::UserModel()); });
    connectRouter(SIGNAL(userMessage(QString, SpDto)));
}

QString UserController::passwordHash(const QString& password) const
{
    return VexoCore::Utils::getPwdHash(password);
}
} // namespace ClientController

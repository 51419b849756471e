#include "vexoClientController/controller/AuthControllerBase.h"

#include "vexoCore/Utils.h"

namespace ClientController
{
AuthControllerBase::AuthControllerBase(QObject* parent) : ControllerConsoleBase(parent)
{
    m_controllerName = "auth";
    listenToRouter(SIGNAL(authMessage(const QString&, SpDto)));
}

void AuthControllerBase::trAuth(QJsonObject mapParams)
{
    sendAction("trAuth", mapParams);
}

void AuthControllerBase::trSignup(QJsonObject mapParams)
{
    sendAction("trSignup", mapParams);
}

bool AuthControllerBase::processMessage(const QString& action, SpDto message)
{
    if (ControllerConsoleBase::processMessage(action, message))
        return true;
    const QJsonObject map = message ? static_cast<const QJsonObject&>(*message) : QJsonObject();
    if (action == QLatin1String("saFailed"))
        emit saFailed(map);
    else if (action == QLatin1String("saAuth"))
        emit saAuth(map);
    else if (action == QLatin1String("saSignup"))
        emit saSignup(map);
    else if (action == QLatin1String("srKeyIsNotMatch"))
        emit srKeyIsNotMatch(map);
    else if (action == QLatin1String("srKeyIsEmpty"))
        emit srKeyIsEmpty(map);
    else
        return false;
    return true;
}

QString AuthControllerBase::passwordHash(const QString& password) const
{
    return VexoCore::Utils::getPwdHash(password);
}
} // namespace ClientController

#include "vexoDMS/server/threads/TelegramSettingsFields.h"

#include "vexoServerController/controller/TelegramSettingsController.h"

namespace Corvane
{
bool updateTelegramSettingsField(const QVariant& idOwner, const QString& field, const QVariant& value)
{
    return ServerController::TelegramSettingsController::updateTelegramSettingsField(idOwner, field, value);
}

bool updateTelegramCode(const QVariant& idOwner, const std::string& code)
{
    return updateTelegramSettingsField(idOwner, "code", QString::fromStdString(code));
}

bool updateTelegramStatus(const QVariant& idOwner, const QString& status)
{
    return updateTelegramSettingsField(idOwner, "status", status);
}

bool updateTelegramIsLink(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isLink", value);
}

bool updateTelegramIsLinking(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isLinking", value);
}

bool updateTelegramIsNeedToConfirmCode(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isNeedToConfirmCode", value);
}

bool updateTelegramIsCodeChecking(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isCodeChecking", value);
}
} // namespace Corvane

/*
 * Writes one column of an owner's Telegram settings row and tells the owner's clients about it.
 * The named functions each fix a column and hand over to updateTelegramSettingsField(), which
 * opens a connection, finds the row by its owner, writes and then pushes. A std::exception ends
 * there as false, so the helper run's clean-up can call these from a destructor.
 */
#include "vexoDMS/server/threads/TelegramSettingsFields.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/OwnerNotices.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoServerController/controller/TelegramSettingsController.h"

#include <exception>

namespace Corvane
{
bool updateTelegramSettingsField(const QVariant& idOwner, const QString& field, const QVariant& value)
{
    try
    {
        auto db = VexoCore::openWorkerDB(Bootstrap::dbFolder());
        ServerController::TelegramSettingsController settings(db.data());
        settings.model()->setValue("rstIdOwner", idOwner);
        if (!settings.dao()->getByUnique("rstIdOwner"))
            return false;
        settings.setSign(getUserSign(idOwner, db.data()));
        settings.setUseThreadSendMode(false);
        // Only this column: a run and the owner's own requests write other
        // columns of the same row meanwhile.
        settings.dao()->updateByParams("id", {{field, value}});
        // Pushed after the write, so that a write that throws announces nothing.
        settings.srSetFieldValue(field);
        return true;
    }
    catch (const std::exception& e)
    {
        // A database error text names the values it tried to write: never
        // the login code's.
        ErrorLogLine line;
        line << VEXO_WHO << "failed to write " << field.toStdString();
        if (field != QLatin1String("code"))
            line << ": " << e.what();
        return false;
    }
}

bool updateTelegramCode(const QVariant& idOwner, const std::string& code)
{
    return updateTelegramSettingsField(idOwner, "code", QString::fromStdString(code));
}

bool updateTelegramStatus(const QVariant& idOwner, const QString& status)
{
    return updateTelegramSettingsField(idOwner, "status", status);
}

// invokeTelegram() sets this after a run that exited without an error file: true for a link, false
// for an unlink.
bool updateTelegramIsLink(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isLink", value);
}

// Raised when a link run begins, lowered when the helper asks for the code and again when the
// exchange ends.
bool updateTelegramIsLinking(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isLinking", value);
}

// True while the owner's login code is awaited; lowered once a code was read or the exchange ends.
bool updateTelegramIsNeedToConfirmCode(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isNeedToConfirmCode", value);
}

bool updateTelegramIsCodeChecking(const QVariant& idOwner, bool value)
{
    return updateTelegramSettingsField(idOwner, "isCodeChecking", value);
}
} // namespace Corvane

#pragma once
// Single-column writes of an owner's "telegramSettings" row by the Telegram
// helper runs and the account link, each announced to the owner's clients as
// one "telegramSettings_srSetFieldValue" with that column. Thread: any; each
// call opens a worker connection of its own. A database failure only makes
// the call return false.
#include <QString>
#include <QVariant>
#include <string>

namespace Corvane
{
// Writes the one column of the owner's row and pushes it; false when the
// owner has no row or the write fails. Other columns are left as they are.
bool updateTelegramSettingsField(const QVariant& idOwner, const QString& field, const QVariant& value);

bool updateTelegramCode(const QVariant& idOwner, const std::string& code);
bool updateTelegramStatus(const QVariant& idOwner, const QString& status);
bool updateTelegramIsLink(const QVariant& idOwner, bool value);
bool updateTelegramIsLinking(const QVariant& idOwner, bool value);
bool updateTelegramIsNeedToConfirmCode(const QVariant& idOwner, bool value);
bool updateTelegramIsCodeChecking(const QVariant& idOwner, bool value);
} // namespace Corvane

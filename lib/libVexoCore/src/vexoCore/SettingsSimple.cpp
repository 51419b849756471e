#include "vexoCore/SettingsSimple.h"

#include "vexoCore/PrivateFiles.h"
#include "vexoCore/singleton/SpSingleton.h"

namespace VexoCore
{
SettingsSimple::SettingsSimple(const QString& fileName, QSettings::Format format, QObject* parent)
    : QSettings((PrivateFiles::ensurePrivateFile(fileName), fileName), format, parent)
{
}

SettingsSimple::SettingsSimple() : QSettings() {}

QVariant SettingsSimple::value(const QString& key, const QVariant& defaultValue) const
{
    return QSettings::value(key, defaultValue);
}

QVariant SettingsSimple::value(const QString& key) const { return QSettings::value(key); }

void SettingsSimple::setValue(const QString& key, const QVariant& value) { QSettings::setValue(key, value); }

void SettingsSimple::initSettingParams(std::initializer_list<std::pair<QString, QVariant>> defaults)
{
    for (const auto& [key, def] : defaults)
    {
        if (value(key, QVariant()).isNull())
            setValue(key, def);
    }
}

qint64 SettingsSimple::positiveNumber(const QString& key, qint64 fallback)
{
    const auto& settings = SpSingleton<SettingsSimple>::handle();
    if (settings.isNull())
        return fallback;
    bool ok = false;
    const qint64 number = settings->value(key, fallback).toLongLong(&ok);
    return ok && number > 0 ? number : fallback;
}
} // namespace VexoCore

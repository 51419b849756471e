#pragma once
// The settings of one program: an INI file read and written by every thread
// through SpSingleton<SettingsSimple>::instance(). Created once on the main
// thread by BootstrapBase::initSetting; owned by the singleton handle.
#include <QSettings>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace VexoCore
{
class SettingsSimple : public QSettings
{
    Q_OBJECT
public:
    SettingsSimple(const QString& fileName, QSettings::Format format, QObject* parent = nullptr);
    SettingsSimple();
    ~SettingsSimple() override = default;

    Q_INVOKABLE QVariant value(const QString& key, const QVariant& defaultValue) const;
    Q_INVOKABLE QVariant value(const QString& key) const;
    Q_INVOKABLE void setValue(const QString& key, const QVariant& value);

    // Writes each default whose key is missing; present keys keep their value.
    void initSettingParams(std::initializer_list<std::pair<QString, QVariant>> defaults);

    // The program's setting under key when it is a whole number above 0,
    // else fallback (also without a settings object); never written.
    static qint64 positiveNumber(const QString& key, qint64 fallback);
};
} // namespace VexoCore

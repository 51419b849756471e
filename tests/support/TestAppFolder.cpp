/*
 * Lays out the folder tree, then binds the settings singleton to a file inside it.
 */
#include "TestAppFolder.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QDir>
#include <QSettings>

TestAppFolder::TestAppFolder(const QString& settingsFile) : _settingsFile(settingsFile)
{
    for (const char* sub : {"bin", "etc", "var/lib/vexoDMS", "var/log"})
        QDir().mkpath(root() + "/" + sub);
    SpSingleton<VexoCore::SettingsSimple>::resetForTests();
    SpSingleton<VexoCore::SettingsSimple>::instance(settingsPath(), QSettings::IniFormat);
}

TestAppFolder::~TestAppFolder()
{
    // This body runs before the members are destroyed, so the singleton is reset while the
    // temporary folder still exists.
    SpSingleton<VexoCore::SettingsSimple>::resetForTests();
}

VexoCore::SettingsSimple* TestAppFolder::settings() const
{
    return SpSingleton<VexoCore::SettingsSimple>::instance();
}

void TestAppFolder::useSqlite() const
{
    settings()->setValue("db/drvname", "QSQLITE");
}

#pragma once
// A temporary application folder laid out like an installation:
// <root>/bin, <root>/etc, <root>/var/lib/vexoDMS, <root>/var/log. The settings
// singleton (SpSingleton<VexoCore::SettingsSimple>) is reset and opened on
// <root>/etc/<settings file>; the destructor resets it again and removes the
// folder.
//
//   TestAppFolder app;                 // settings on etc/corvane.conf
//   app.useSqlite();                   // db/drvname=QSQLITE
//   auto db = VexoCore::DBSimple::initSpDB("MASTER", app.dataDir(), false);
//
// Thread: the main thread of the test. Owner: the test.
#include "vexoCore/SettingsSimple.h"

#include <QString>
#include <QTemporaryDir>

class TestAppFolder
{
public:
    explicit TestAppFolder(const QString& settingsFile = QStringLiteral("corvane.conf"));
    ~TestAppFolder();
    TestAppFolder(const TestAppFolder&) = delete;
    TestAppFolder& operator=(const TestAppFolder&) = delete;

    bool isValid() const { return _dir.isValid(); }
    QString root() const { return _dir.path(); }
    QString binDir() const { return root() + "/bin"; }
    QString etcDir() const { return root() + "/etc"; }
    QString varDir() const { return root() + "/var"; }
    // The media server's data folder (where main.db lives).
    QString dataDir() const { return root() + "/var/lib/vexoDMS"; }
    QString settingsPath() const { return etcDir() + "/" + _settingsFile; }
    VexoCore::SettingsSimple* settings() const;

    // Sets "db/drvname" to QSQLITE; the database is <dataDir>/main.db.
    void useSqlite() const;

private:
    QTemporaryDir _dir;
    QString _settingsFile;
};

#pragma once
// Start-up of the media server: one sequence of steps run once on the main
// thread from inside the event loop (main schedules init with a zero-delay
// timer). Any step that throws ends start-up: the error goes to Qt's critical
// output and the event loop ends with exit code 1. Static only; the objects
// it keeps live until the orderly stop (ServerStop) releases them.
#include "vexoCore/BootstrapBase.h"

#include "vexoCore/singleton/SharedPointerEx.h"

#include <QString>
#include <QVector>

namespace VexoCore
{
class DBSimple;
}

namespace VexoModel
{
class ModelBase;
}

namespace Corvane
{
class Bootstrap : public VexoCore::BootstrapBase
{
public:
    static void init();

    // The settings folder and the paths that hang off the installation's
    // root folder, by default the application directory's parent ("<bin>/..").
    static QString etcFolder();
    static QString varFolder();
    static QString dbFolder();
    static QString mainLogFolder();
    // The archive folder new recordings go to: the stored setting, or the
    // default folder while the stored one is unusable (from the start until
    // it is back; the setting keeps it). Any thread.
    static QString archiveFolder();

    // The steps of init, in their order. The test harness brings up its part
    // of the server (database, registries, pipeline managers, connection
    // table, peers manager, TCP server) with these same routines; each one
    // registers the stop step of what it started (ServerStop).
    static void registerMetaTypes();
    static void initSettingsDefaults();
    static void initVideoBasePath();
    static void initPrivateFolders();
    static void checkServerRun();
    static void initDB();
    static void initControllersAndModels();
    static void initDBTables(QVector<VexoCore::SharedPointerEx<VexoModel::ModelBase>>& models);
    // The stored archive folder, once the rows (the journal's too) are
    // readable: used when it is the one recorded into, known by the
    // identity in its mark (ArchiveFolderIdentity); otherwise the default
    // folder stands in, with an error line. No stored folder is made; the
    // default one is.
    static void checkArchiveFolder(VexoCore::DBSimple* db);
    // Adds the default archive folder to the folders that hold recordings
    // when rows name files in it (it stood in for the stored folder in an
    // earlier run).
    static void noteStandInRecordings(VexoCore::DBSimple* db);
    static void initFFmpeg();
    static void initRestreamer();
    // While the default folder stands in for the stored archive folder,
    // looks for the stored one's return (ArchiveFolderReturn).
    static void initArchiveFolderReturn();
    static void initLongTimelapseState();
    static void initYoutube();
    static void initTelegram();
    static void initOnvif();
    static void initGlobalTableConnections();
    static void initP2PNetwork();
    static void initProgramServices();
    static void initTcpServer();
    static void initPeersManager();
    static void initTrayIcon();
    static void initRecordingsStop();
    static void initAnalyticsSettings();
    static void initOldFileDelete();
    static void finishFirstRun();
    // A failed start-up: the text goes to Qt's critical output and to the
    // log file (made here when the failure came before the log step), and
    // the event loop ends with exit code 1.
    static void failStartup(const QString& text);
};
} // namespace Corvane

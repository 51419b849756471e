#include "ArchiveFolderReturn.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoServerController/controller/AppController.h"
#include "vexoServerController/controller/ArchiveFolderMark.h"
#include "vexoServerController/controller/ArchiveFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <unistd.h>

namespace Corvane
{
namespace
{
const std::string kMain = "main";

bool sameFolder(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// New recordings go to folder from each recorder's next file on.
void recordInto(const QString& folder)
{
    ServerController::ArchiveFolders::use(folder);
    auto pipelines = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    if (!pipelines.isNull())
        emit pipelines->setAbsBaseVideoPathSignal(VexoCore::DTO::makeShared(VexoCore::DTO{{"path", folder}}));
}
} // namespace

ArchiveFolderReturn::ArchiveFolderReturn(QString defaultFolder) : m_default(std::move(defaultFolder)) {}

ArchiveFolderReturn::~ArchiveFolderReturn()
{
    delete m_timer.data();
}

void ArchiveFolderReturn::standInFrom(QString stored, bool recordedInto)
{
    m_stored = std::move(stored);
    m_recordedInto = recordedInto;
    m_warned = false;
}

void ArchiveFolderReturn::start()
{
    if (m_timer)
        return;
    m_timer = new QTimer(QCoreApplication::instance());
    m_timer->setInterval(LossCheckMs);
    QObject::connect(m_timer.data(), &QTimer::timeout, m_timer.data(), [this] { check(); });
    m_timer->start();
}

bool ArchiveFolderReturn::isUsable(const QString& folder)
{
    if (!QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return false;
    const QStorageInfo disk(folder);
    return !disk.isValid() ||
           (!disk.isReadOnly() && (disk.bytesAvailable() < 0 ||
                                   disk.bytesAvailable() >= VexoStreamer::EventProducer::MinFreeBytes));
}

QString ArchiveFolderReturn::unusableText(const QString& stored, const QString& why, const QString& standIn)
{
    return QString("The archive folder '%1' is unusable (%2): recordings go to '%3' until it is back; the "
                   "setting keeps '%1'")
        .arg(stored, why, standIn);
}

void ArchiveFolderReturn::check()
{
    try
    {
        if (m_stored.isEmpty())
            checkInUse();
        else if (++m_ticks % (CheckMs / LossCheckMs) == 0)
            checkReturn();
    }
    catch (const std::exception& e)
    {
        // A folder that cannot be made or marked yet is looked at again;
        // said once.
        if (!m_warned)
            VexoCore::Log::warn(
                kMain, QString("The archive folder '%1' is not usable yet: %2")
                           .arg(m_stored.isEmpty() ? m_default : m_stored, QString::fromUtf8(e.what())));
        m_warned = true;
    }
}

void ArchiveFolderReturn::checkInUse()
{
    const QString inUse = ServerController::ArchiveFolders::inUse();
    if (inUse.isEmpty() || ServerController::ArchiveFolderMark::isMarked(inUse))
        return;
    if (sameFolder(inUse, m_default))
    {
        // The default folder has nothing to stand in for it: it is made
        // again where it was.
        ServerController::ArchiveFolderMark::mark(
            ServerController::AppController::createVideoBasePath(inUse));
        return;
    }
    // Its drive is away (unmounted, its mount point showing): nothing more
    // is recorded there; the default folder stands in until it is back.
    const QString standIn = ServerController::AppController::createVideoBasePath(m_default);
    for (const char* name :
         {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
          VexoStreamer::ContextProducer::FullTimelapseFolder})
        QDir().mkpath(standIn + "/" + QLatin1String(name));
    ServerController::ArchiveFolderMark::mark(standIn);
    recordInto(standIn);
    standInFrom(inUse, true);
    m_ticks = 0;
    VexoCore::Log::error(
        kMain, unusableText(inUse, "it is not the folder recorded into: its drive is away", standIn));
}

void ArchiveFolderReturn::endStandingIn()
{
    m_stored.clear();
    m_recordedInto = false;
    m_warned = false;
}

void ArchiveFolderReturn::checkReturn()
{
    // The administrator named a folder meanwhile: it is in use.
    const QString setting = SpSingleton<VexoCore::SettingsSimple>::instance()
                                ->value("generalSettings/videoBasePath", QVariant())
                                .toString();
    const QString inUse = ServerController::ArchiveFolders::inUse();
    if (!sameFolder(setting, m_stored) || !sameFolder(inUse, m_default))
    {
        endStandingIn();
        return;
    }
    if (m_recordedInto)
    {
        // Only the folder that holds the recordings comes back: never one
        // made in its place while its drive is away.
        if (!QFileInfo(m_stored).isDir() || !(ServerController::ArchiveFolderMark::isMarked(m_stored) ||
                                              ServerController::ArchiveFolderMark::holdsArchive(m_stored)))
            return;
    }
    else if (!QFileInfo::exists(m_stored) && !QDir().mkpath(m_stored))
    {
        // A folder no row named yet is made, as start-up makes it.
        return;
    }
    if (!isUsable(m_stored))
        return;
    for (const char* name :
         {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
          VexoStreamer::ContextProducer::FullTimelapseFolder})
        if (!QDir().mkpath(m_stored + "/" + QLatin1String(name)))
            return; // tried again at the next look
    ServerController::ArchiveFolderMark::mark(m_stored);
    if (SpSingleton<VexoStreamer::ContextProducerManager>::handle().isNull())
        return;
    // The folder counts as in use before the pipelines' first file there.
    const QString folder = m_stored;
    recordInto(folder);
    endStandingIn();
    VexoCore::Log::info(kMain, QString("The archive folder '%1' is usable again: new recordings go there; "
                                       "those recorded in '%2' meanwhile stay there")
                                   .arg(folder, inUse));
}
} // namespace Corvane

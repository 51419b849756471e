#include "ArchiveFolderReturn.h"

#include "ArchiveFolderIdentity.h"
#include "ServerStatics.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/ArchiveDrive.h"
#include "vexoRestreamer/producers/ArchiveFolderMark.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoServerController/controller/ArchiveController.h"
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

void ArchiveFolderReturn::standInFrom(QString stored, QList<qlonglong> waitingRows)
{
    m_stored = std::move(stored);
    m_waitingRows = std::move(waitingRows);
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
    return whyNotUsable(folder).isEmpty();
}

QString ArchiveFolderReturn::whyNotUsable(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return "it is not a folder";
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return "it cannot be written";
    const QStorageInfo disk(folder);
    if (!disk.isValid())
        return QString();
    if (disk.isReadOnly())
        return "its disk is read-only";
    if (disk.bytesAvailable() >= 0 && disk.bytesAvailable() < VexoStreamer::EventProducer::MinFreeBytes)
        return QString("no room on its disk: %1 bytes free, a recording needs %2 to begin")
            .arg(disk.bytesAvailable())
            .arg(VexoStreamer::EventProducer::MinFreeBytes);
    return QString();
}

QString ArchiveFolderReturn::unusableText(const QString& stored, const QString& why, const QString& standIn)
{
    // The stand-in may be unusable too: said, not hidden behind its name.
    const QString standInWhy = whyNotUsable(standIn);
    return QString("The archive folder '%1' is unusable (%2): recordings go to '%3' until it is back%4; the "
                   "setting keeps '%1'")
        .arg(stored, why, standIn,
             standInWhy.isEmpty()
                 ? QString()
                 : QString(", but nothing can be recorded there either (%1)").arg(standInWhy));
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
    if (inUse.isEmpty())
        return;
    if (sameFolder(inUse, m_default))
    {
        // The default folder has nothing to stand in for it: it is made
        // again where it was, its mark written again.
        if (!VexoStreamer::ArchiveDrive::awayReason(inUse).isEmpty() ||
            !VexoStreamer::ArchiveFolderMark::isMarked(inUse))
            ArchiveFolderIdentity::takeDefault(inUse);
        return;
    }
    const QString why = VexoStreamer::ArchiveDrive::awayReason(inUse);
    if (why.isEmpty())
        return;
    // Not the folder recorded into: nothing more is recorded there, its rows
    // wait, and the default folder stands in until it is back.
    const QString standIn = ArchiveFolderIdentity::takeDefault(m_default);
    ServerController::ArchiveFolders::setAway(inUse, true);
    recordInto(standIn);
    standInFrom(inUse);
    m_ticks = 0;
    VexoCore::Log::error(kMain, unusableText(inUse, why, standIn));
}

void ArchiveFolderReturn::endStandingIn()
{
    m_stored.clear();
    m_waitingRows.clear();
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
    auto db = startupDB();
    if (db.isNull() || SpSingleton<VexoStreamer::ContextProducerManager>::handle().isNull())
        return;
    // Only the folder recorded into comes back, known by its mark's
    // identity: never one made in its place while its drive is away.
    // Room first: a folder is not taken (nor marked) before it can be used.
    if (!isUsable(m_stored) || !ArchiveFolderIdentity::check(db.data(), m_stored).isEmpty())
        return;
    for (const char* name :
         {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
          VexoStreamer::ContextProducer::FullTimelapseFolder})
        if (!QDir().mkpath(m_stored + "/" + QLatin1String(name)))
            return; // tried again at the next look
    // The folder counts as in use before the pipelines' first file there.
    const QString folder = m_stored;
    const QList<qlonglong> waiting = m_waitingRows;
    recordInto(folder);
    ServerController::ArchiveFolders::setAway(folder, false);
    endStandingIn();
    VexoCore::Log::info(kMain, QString("The archive folder '%1' is usable again: new recordings go there; "
                                       "those recorded in '%2' meanwhile stay there")
                                   .arg(folder, inUse));
    // The recordings that never ended there are finished from their files.
    try
    {
        ServerController::ArchiveController(db.data()).finishRecords(waiting);
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::error(kMain, QString("The unfinished recordings of '%1' could not be finished: %2")
                                        .arg(folder, QString::fromUtf8(e.what())));
    }
}
} // namespace Corvane

#include "ArchiveFolderReturn.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/EventProducer.h"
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
} // namespace

ArchiveFolderReturn::ArchiveFolderReturn(QString stored, QString standIn)
    : m_stored(std::move(stored)), m_standIn(std::move(standIn))
{
}

ArchiveFolderReturn::~ArchiveFolderReturn()
{
    delete m_timer.data();
}

void ArchiveFolderReturn::start()
{
    if (m_timer)
        return;
    m_timer = new QTimer(QCoreApplication::instance());
    m_timer->setInterval(CheckMs);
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

void ArchiveFolderReturn::check()
{
    try
    {
        // The administrator named a folder meanwhile: it is in use.
        const QString setting = SpSingleton<VexoCore::SettingsSimple>::instance()
                                    ->value("generalSettings/videoBasePath", QVariant())
                                    .toString();
        if (!sameFolder(setting, m_stored) ||
            !sameFolder(ServerController::ArchiveFolders::inUse(), m_standIn))
        {
            m_timer->stop();
            return;
        }
        // A folder whose drive is back but that is not there is made, as
        // start-up makes it; the setting names it as it stands.
        if (!QFileInfo::exists(m_stored) && !QDir().mkpath(m_stored))
            return;
        if (!isUsable(m_stored))
            return;
        const QString& folder = m_stored;
        for (const char* name :
             {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
              VexoStreamer::ContextProducer::FullTimelapseFolder})
            if (!QDir().mkpath(folder + "/" + QLatin1String(name)))
                return; // tried again at the next look
        auto pipelines = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
        if (pipelines.isNull())
            return;
        // The folder counts as in use before the pipelines' first file there.
        ServerController::ArchiveFolders::use(folder);
        emit pipelines->setAbsBaseVideoPathSignal(VexoCore::DTO::makeShared(VexoCore::DTO{{"path", folder}}));
        m_timer->stop();
        VexoCore::Log::info(kMain,
                            QString("The archive folder '%1' is usable again: new recordings go there; "
                                    "those recorded in '%2' meanwhile stay there")
                                .arg(m_stored, m_standIn));
    }
    catch (const std::exception& e)
    {
        // A folder that cannot be made yet is looked at again; said once.
        if (!m_warned)
            VexoCore::Log::warn(kMain, QString("The archive folder '%1' is not usable yet: %2")
                                           .arg(m_stored, QString::fromUtf8(e.what())));
        m_warned = true;
    }
}
} // namespace Corvane

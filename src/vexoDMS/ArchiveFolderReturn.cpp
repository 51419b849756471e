/*
 * Watches the archive folder from a timer and moves recordings to the default folder and back. An
 * empty m_stored means the folder in use is watched for loss; otherwise it names the folder stood
 * in for, whose return is awaited. File system work runs in looks on threads of their own, which
 * write what they learn into a shared Found. The timer's thread reads it once the look has ended,
 * and apply then switches folders, provided the state still fits. A second look, m_standInLook,
 * prepares the default folder while the first hangs.
 */
#include "ArchiveFolderReturn.h"

#include "ArchiveFolderIdentity.h"
#include "Bootstrap.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/db/DBSimple.h"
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

// Compares the cleaned text only and does not touch the file system, so it cannot hang on a dead
// drive. Two links to one folder count as different.
bool sameFolder(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// New recordings go to folder from each recorder's next file on.
void recordInto(const QString& folder)
{
    // The folder in use is set before the pipelines are told, so whoever asks on hearing the
    // signal gets the new one. Without a pipelines manager only the folder is set.
    ServerController::ArchiveFolders::use(folder);
    auto pipelines = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    if (!pipelines.isNull())
        emit pipelines->setAbsBaseVideoPathSignal(VexoCore::DTO::makeShared(VexoCore::DTO{{"path", folder}}));
}
} // namespace

ArchiveFolderReturn::ArchiveFolderReturn(QString defaultFolder) : m_default(std::move(defaultFolder)) {}

ArchiveFolderReturn::~ArchiveFolderReturn()
{
    // The timer is the context of the tick and of the single shots too, so deleting it ends every
    // callback that would use this object.
    delete m_timer.data();
}

// A stored folder that is not empty is what turns check from watching for loss to waiting for
// return. The waiting rows are those to finish once the folder is back.
void ArchiveFolderReturn::standInFrom(QString stored, QList<qlonglong> waitingRows)
{
    m_stored = std::move(stored);
    m_waitingRows = std::move(waitingRows);
    m_warned = false;
}

// Needs the application object, which becomes the timer's parent. A second call changes nothing.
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

// Gives the first reason found, or an empty text when the folder can be used. It asks the file
// system and may block, so the watch calls it from the looks' threads.
QString ArchiveFolderReturn::whyNotUsable(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return "it is not a folder";
    // Creating a file in a folder takes both rights, to write and to enter it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return "it cannot be written";
    const QStorageInfo disk(folder);
    // When the system tells nothing about the disk, the folder passes on the tests above.
    if (!disk.isValid())
        return QString();
    if (disk.isReadOnly())
        return "its disk is read-only";
    // A negative number means the free space is unknown and is not held against the folder.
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

QString ArchiveFolderReturn::noAnswerText()
{
    return QString("it does not answer: a look at it has had no answer for %1 s").arg(NoAnswerMs / 1000);
}

// The caller puts found in its member first, since applyEnded reads it from there. The look's
// thread fills it, and the timer's thread reads it only after takeEnded has said the look is over.
bool ArchiveFolderReturn::begin(ArchiveFolderLook& look, const std::shared_ptr<Found>& found,
                                std::function<void()> run)
{
    if (!look.begin(found->folder, std::move(run)))
        return false;
    // What a quick look found is acted on at once, not a whole tick later.
    if (m_timer)
        QTimer::singleShot(200, m_timer.data(), [this] { applyEnded(); });
    return true;
}

// Ended looks are applied first, because starting another would replace the result not yet read.
// Applying may itself begin a look, so running is asked only afterwards.
void ArchiveFolderReturn::check()
{
    applyEnded();
    try
    {
        if (m_look.running())
        {
            // Said once for each look: the flag is cleared where the next one is set up.
            if (!m_noAnswerSaid && m_look.runningMs() >= NoAnswerMs)
                noAnswer();
            return;
        }
        if (m_stored.isEmpty())
            checkInUse();
        else if (++m_ticks % (CheckMs / LossCheckMs) == 0)
            checkReturn();
    }
    VEXO_CATCH_ALL(kMain)
}

void ArchiveFolderReturn::applyEnded()
{
    try
    {
        // Held here: acting on one may begin the next look.
        if (const auto found = m_standInFound; m_standInLook.takeEnded() && found)
            apply(*found);
        if (const auto found = m_found; m_look.takeEnded() && found)
            apply(*found);
    }
    VEXO_CATCH_ALL(kMain)
}

// The flag is shared by all folders and cleared when standing in begins or ends, so a lasting
// failure is logged once per such period.
void ArchiveFolderReturn::warnOnce(const QString& folder, const QString& error)
{
    // A folder that cannot be made or marked yet is looked at again; said
    // once.
    if (!m_warned)
        VexoCore::Log::warn(kMain,
                            QString("The archive folder '%1' is not usable yet: %2").arg(folder, error));
    m_warned = true;
}

void ArchiveFolderReturn::checkInUse()
{
    const QString inUse = ServerController::ArchiveFolders::inUse();
    if (inUse.isEmpty())
        return;
    auto found = std::make_shared<Found>();
    found->folder = inUse;
    m_found = found;
    m_noAnswerSaid = false;
    if (sameFolder(inUse, m_default))
    {
        // The default folder has nothing to stand in for it: it is made
        // again where it was, its mark written again.
        found->kind = Found::Other;
        begin(m_look, found,
              [found]
              {
                  try
                  {
                      // The default folder is taken again only when it is away or its mark is
                      // gone; otherwise the look just reads.
                      if (!VexoStreamer::ArchiveDrive::awayReason(found->folder).isEmpty() ||
                          !VexoStreamer::ArchiveFolderMark::isMarked(found->folder))
                          ArchiveFolderIdentity::takeDefault(found->folder);
                  }
                  catch (const std::exception& e)
                  {
                      found->error = QString::fromUtf8(e.what());
                  }
              });
        return;
    }
    found->kind = Found::InUse;
    // Copied so that the look does not use this object, which it may outlive when the file system
    // hangs.
    const QString defaultFolder = m_default;
    begin(m_look, found,
          [found, defaultFolder]
          {
              try
              {
                  found->why = VexoStreamer::ArchiveDrive::awayReason(found->folder);
                  // Leaving why and error empty is the sign that all is well: apply then does
                  // nothing.
                  if (found->why.isEmpty())
                      return;
                  // The default folder is made ready and the log text composed here, on the look's
                  // thread, so that the main thread has only the switch left to do.
                  found->standIn = ArchiveFolderIdentity::takeDefault(defaultFolder);
                  found->text = unusableText(found->folder, found->why, found->standIn);
              }
              catch (const std::exception& e)
              {
                  found->error = QString::fromUtf8(e.what());
              }
          });
}

// Tells three cases apart: a folder already stood in for, one that nothing can stand in for or
// that is no longer in use, and the folder in use. Only the last starts the change to the default
// folder.
void ArchiveFolderReturn::noAnswer()
{
    m_noAnswerSaid = true;
    const QString folder = m_look.folder();
    const QString inUse = ServerController::ArchiveFolders::inUse();
    if (!m_stored.isEmpty())
    {
        // Still away: the look at it waits, and no other begins meanwhile.
        VexoCore::Log::warn(kMain, QString("The archive folder '%1' does not answer (a look at it has had no "
                                           "answer for %2 s): recordings stay in '%3' until it answers")
                                       .arg(folder)
                                       .arg(NoAnswerMs / 1000)
                                       .arg(inUse));
        return;
    }
    if (sameFolder(folder, m_default) || !sameFolder(folder, inUse))
    {
        // Nothing stands in for the default folder.
        VexoCore::Log::error(kMain,
                             QString("The archive folder '%1' does not answer (a look at it has had no "
                                     "answer for %2 s): recordings into it wait until it answers")
                                 .arg(folder)
                                 .arg(NoAnswerMs / 1000));
        return;
    }
    // Away like a drive that is not there: the default folder stands in.
    auto found = std::make_shared<Found>();
    found->kind = Found::StandIn;
    found->folder = folder;
    m_standInFound = found;
    const QString defaultFolder = m_default;
    begin(m_standInLook, found,
          [found, defaultFolder]
          {
              try
              {
                  found->why = noAnswerText();
                  found->standIn = ArchiveFolderIdentity::takeDefault(defaultFolder);
                  found->text = unusableText(found->folder, found->why, found->standIn);
              }
              catch (const std::exception& e)
              {
                  found->error = QString::fromUtf8(e.what());
              }
          });
}

// Time has passed since the look began, so each kind is checked against the present state and a
// result that no longer fits is dropped without a line in the log.
void ArchiveFolderReturn::apply(const Found& found)
{
    const QString inUse = ServerController::ArchiveFolders::inUse();
    switch (found.kind)
    {
    case Found::InUse:
    case Found::StandIn:
        // Only while the folder looked at is still the one in use.
        if (!m_stored.isEmpty() || !sameFolder(inUse, found.folder))
            return;
        if (!found.error.isEmpty())
            warnOnce(found.folder, found.error);
        else if (!found.why.isEmpty())
            standIn(found.folder, found.standIn, found.text);
        return;
    case Found::Return:
        if (!found.error.isEmpty())
        {
            warnOnce(found.folder, found.error);
            return;
        }
        // A reason still standing means the folder stays away and is looked at again later. If the
        // administrator chose another folder while the look ran, the one in use is no longer the
        // default and the result is dropped.
        if (!found.why.isEmpty() || !sameFolder(found.folder, m_stored) || !sameFolder(inUse, m_default))
            return;
        {
            // The folder counts as in use before the pipelines' first file there.
            const QList<qlonglong> waiting = m_waitingRows;
            recordInto(found.folder);
            ServerController::ArchiveFolders::setAway(found.folder, false);
            endStandingIn();
            VexoCore::Log::info(kMain, QString("The archive folder '%1' is usable again: new recordings go "
                                               "there; those recorded in '%2' meanwhile stay there")
                                           .arg(found.folder, inUse));
            // The recordings that never ended there are finished from their
            // files, on a connection of the look's own.
            if (waiting.isEmpty())
                return;
            // Finishing reads files in the folder, so it runs as a look as well, and no other look
            // at the folder begins until it ends.
            auto finish = std::make_shared<Found>();
            finish->folder = found.folder;
            m_found = finish;
            m_noAnswerSaid = false;
            begin(m_look, finish,
                  [folder = found.folder, waiting]
                  {
                      try
                      {
                          auto db = VexoCore::openWorkerDB(Bootstrap::dbFolder());
                          ServerController::ArchiveController(db.data()).finishRecords(waiting);
                      }
                      catch (const std::exception& e)
                      {
                          VexoCore::Log::error(
                              kMain, QString("The unfinished recordings of '%1' could not be finished: %2")
                                         .arg(folder, QString::fromUtf8(e.what())));
                      }
                  });
        }
        return;
    case Found::Other:
        if (!found.error.isEmpty())
            warnOnce(found.folder, found.error);
        return;
    }
}

// The folder is marked away before the recorders are sent elsewhere, so that it already counts as
// away when they switch.
void ArchiveFolderReturn::standIn(const QString& folder, const QString& standInFolder, const QString& text)
{
    // Not the folder recorded into: nothing more is recorded there, its rows
    // wait, and the default folder stands in until it is back.
    ServerController::ArchiveFolders::setAway(folder, true);
    recordInto(standInFolder);
    standInFrom(folder);
    // Counting from zero puts the first look for its return a full CheckMs from now.
    m_ticks = 0;
    VexoCore::Log::error(kMain, text);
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
    // Without the pipelines there is nobody to tell of a change; the next turn asks again.
    if (SpSingleton<VexoStreamer::ContextProducerManager>::handle().isNull())
        return;
    auto found = std::make_shared<Found>();
    found->kind = Found::Return;
    found->folder = m_stored;
    m_found = found;
    m_noAnswerSaid = false;
    begin(m_look, found,
          [found]
          {
              try
              {
                  // Only the folder recorded into comes back, known by its
                  // mark's identity: never one made in its place while its
                  // drive is away. Room first: a folder is not taken (nor
                  // marked) before it can be used.
                  found->why = whyNotUsable(found->folder);
                  if (!found->why.isEmpty())
                      return;
                  // The rows are asked only for a folder without a kept
                  // identity.
                  VexoCore::SharedPointerEx<VexoCore::DBSimple> db;
                  // A connection is opened in the look's thread because Qt's database connections
                  // may be used only in the thread that made them. With an identity stored, check
                  // asks no rows and a null db will do.
                  if (SpSingleton<VexoCore::SettingsSimple>::instance()
                          ->value(ServerController::ArchiveFolders::IdentitySetting)
                          .toString()
                          .isEmpty())
                      db = VexoCore::openWorkerDB(Bootstrap::dbFolder());
                  found->why = ArchiveFolderIdentity::check(db.isNull() ? nullptr : db.data(), found->folder);
                  if (!found->why.isEmpty())
                      return;
                  for (const char* name : {VexoStreamer::ContextProducer::EventsFolder,
                                           VexoStreamer::ContextProducer::TimelapseFolder,
                                           VexoStreamer::ContextProducer::FullTimelapseFolder})
                      if (!QDir().mkpath(found->folder + "/" + QLatin1String(name)))
                          found->why = "its folders cannot be made"; // tried again at the next look
              }
              catch (const std::exception& e)
              {
                  found->error = QString::fromUtf8(e.what());
              }
          });
}
} // namespace Corvane

/*
 * Takes upload requests and sends each recording to Telegram through the helper program. The
 * handler's thread opens a connection, ties upload to uploadSlot() and runs an event loop.
 * uploadSlot() only starts a background job, so it does not wait for the upload. runUploadJob()
 * does the work with a connection of its own: it counts the attempt, reads the owner's settings,
 * runs the helper and stamps the end time, with telegramUploadMutex letting one such job work at a
 * time.
 */
#include "vexoDMS/server/threads/TelegramUploadHandler.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/OwnerNotices.h"
#include "vexoDMS/jobs/JobThreads.h"
#include "vexoDMS/server/threads/TelegramHelper.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/TelegramSettingsController.h"
#include "vexoServerController/controller/TelegramSettingsValues.h"

#include <QDateTime>
#include <exception>

namespace Corvane
{
namespace
{
// Runs a row may get.
constexpr int kMaxAttempts = 4;
const QString kDefaultGroup = QStringLiteral("Vexoscope");

// "<device> <start in local time, Qt's text form> <detected>".
QString caption(const VexoModel::ModelBase& row)
{
    const QString start = QDateTime::fromMSecsSinceEpoch(row.value("dtStart").toLongLong())
                              .toLocalTime()
                              .toString(Qt::TextDate);
    QString text = row.value("deviceName").toString() + " " + start + " " + row.value("detected").toString();
    // A device name that begins with "-" (after blanks) would make the helper
    // read an option: the caption then begins with an invisible word joiner,
    // which no trimming removes.
    if (ServerController::TelegramSettingsValues::readsAsOption(text))
        text.prepend(QChar(0x2060));
    return text;
}
} // namespace

TelegramUploadHandler::TelegramUploadHandler(const QString& dbFolder) : m_dbFolder(dbFolder) {}

TelegramUploadHandler::~TelegramUploadHandler()
{
    // The thread has to end before the connection goes, since run() holds m_db until its event
    // loop has returned.
    quitAndWait();
    m_db.reset();
}

void TelegramUploadHandler::run()
{
    try
    {
        VexoThreadBase::run();
        m_db = VexoCore::openWorkerDB(m_dbFolder);
        // Connected before initFinished() is emitted, so a request made in answer to that signal
        // finds the slot in place.
        connect(this, &TelegramUploadHandler::upload, this, &TelegramUploadHandler::uploadSlot);
        emit initFinished();
        exec();
        // The connection belongs to this thread.
        m_db.reset();
    }
    VEXO_CATCH_ALL(logName())
}

void TelegramUploadHandler::uploadSlot(SpDto dto)
{
    try
    {
        // Nothing starts once the server stops.
        JobThreads::instance().start("telegram upload", [dto] { runUploadJob(dto); });
    }
    VEXO_CATCH_ALL(logName())
}

void TelegramUploadHandler::runUploadJob(SpDto dto)
{
    std::lock_guard<std::mutex> uploadLock(telegramUploadMutex);
    try
    {
        // Checked once the lock is held: a job may have waited here for the whole of another
        // upload, and the stop may have begun meanwhile.
        if (JobThreads::instance().stopping())
            return;
        auto db = VexoCore::openWorkerDB(Bootstrap::dbFolder());
        ServerController::ArchiveController archive(db.data());
        const auto row = archive.model();
        const QVariant archiveId = dto ? dto->value("archiveId").toVariant() : QVariant();
        if (!archive.dao()->getByStrictID(archiveId))
        {
            ErrorLogLine() << VEXO_WHO << "get by id failed";
            return;
        }
        const QVariant owner = row->value("rstIdOwner");
        // Runs counted before this one. With the limit of 4, a stored 3 gives 3 + 1 = 4, so the
        // run goes ahead and 4 is stored; the next request gets 4 + 1 = 5, which is over the
        // limit, and the row is marked instead.
        const int attempts = row->value("tgLoadAttempts").toInt();
        // Only the Telegram columns: the YouTube job of the same recording
        // writes the same row meanwhile.
        if (attempts + 1 > kMaxAttempts)
        {
            archive.dao()->updateByParams("id", {{"tgUploadedStatus", QStringLiteral("max tries")}});
            multicastSrUpdatedToOwner(&archive, owner);
            return;
        }
        // Counted before the helper runs, so an upload that fails or throws has used up its
        // attempt too.
        archive.dao()->updateByParams(
            "id", {{"tgLoadAttempts", attempts + 1}, {"dtStartTgLoad", QDateTime::currentMSecsSinceEpoch()}});

        ServerController::TelegramSettingsController settings(db.data());
        const auto settingsRow = settings.model();
        settingsRow->setValue("rstIdOwner", owner);
        if (!settings.dao()->getByUnique("rstIdOwner"))
        {
            ErrorLogLine() << VEXO_WHO << "can't get ownerID";
            return;
        }
        if (!settingsRow->value("enabled").toBool())
            return;
        QString group = settingsRow->value("groupName").toString();
        if (group.isEmpty())
        {
            group = kDefaultGroup;
            // Stored as well as used, so the settings row names the group that the recording goes
            // to and the next upload finds it there.
            settings.dao()->updateByParams("id", {{"groupName", group}});
        }

        // The number of arguments tells invokeTelegram() what the run is: none unlinks and one
        // links, so an upload passes all five even when a value is empty.
        const QStringList args{
            ServerController::TelegramSettingsValues::normalisedPhone(settingsRow->value("phone").toString()),
            group, row->value("filePath").toString(), caption(*row), QStringLiteral("video/mp4")};
        // False stands for a run that failed or was not started; a cancelled one throws and leaves
        // through the catch below.
        if (!invokeTelegram(args, owner, archiveId))
            ErrorLogLine() << VEXO_WHO << "telegram dipatch failed!";

        // The row is looked up again because it may have gone while the helper ran. The end time
        // is also written after a run that returned false, so it marks the end of the run and not
        // its success.
        if (archive.dao()->getByStrictID(archiveId))
        {
            archive.dao()->updateByParams("id", {{"dtEndTgLoad", QDateTime::currentMSecsSinceEpoch()}});
            multicastSrUpdatedToOwner(&archive, owner);
            multicastSrUpdatedToOwner(&settings, owner);
        }
    }
    catch (const std::exception& e)
    {
        const char* what = e.what();
        ErrorLogLine() << VEXO_WHO << (what && *what ? what : "Unknown exception");
    }
}
} // namespace Corvane

#include "vexoDMS/server/threads/YoutubeUploadHandler.h"

#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/OwnerNotices.h"
#include "vexoDMS/jobs/JobThreads.h"
#include "vexoDMS/server/threads/YoutubeUploadStatus.h"
#include "vexoDMS/server/threads/youtubeUploader.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/YoutubeSettingsController.h"

#include <QDateTime>
#include <exception>
#include <mutex>

namespace Corvane
{
namespace
{
qint64 nowMs()
{
    return QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
}
} // namespace

YoutubeUploadHandler::~YoutubeUploadHandler()
{
    quitAndWait();
    m_db.reset();
}

void YoutubeUploadHandler::run()
{
    try
    {
        VexoThreadBase::run();
        m_db = VexoCore::openWorkerDB();
        connect(this, &YoutubeUploadHandler::upload, this, &YoutubeUploadHandler::uploadSlot);
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
    m_db.reset();
}

void YoutubeUploadHandler::uploadSlot(SpDto dto)
{
    try
    {
        if (!dto)
            return;
        const QVariant archiveId = dto->value("archiveId").toVariant();
        if (!JobThreads::instance().start(
                QString("YouTube upload of archive row %1").arg(archiveId.toString()),
                [archiveId] { uploadJob(archiveId); }))
            LogLine() << VEXO_WHO << "the server stops: no upload of archive row "
                      << archiveId.toString().toStdString();
    }
    VEXO_CATCH_ALL(logName())
}

void YoutubeUploadHandler::uploadJob(const QVariant& archiveId)
{
    std::lock_guard<std::mutex> lock(youtubeUploadMutex);
    // A job that waited for the lock while the server began to stop ends
    // without counting an attempt.
    if (JobThreads::instance().stopping())
        return;
    try
    {
        auto db = VexoCore::openWorkerDB();
        ServerController::ArchiveController archive(db.data());
        auto row = archive.model();
        if (!archive.dao()->getByStrictID(archiveId))
        {
            ErrorLogLine() << VEXO_WHO << "get by id failed";
            return;
        }
        const QVariant owner = row->value("rstIdOwner");
        const int attempts = row->value("youtubeLoadAttempts").toInt();
        // Only this job's columns are written: the Telegram job of the same
        // recording saves its own ones at the same time.
        if (attempts + 1 > MaxAttempts)
        {
            archive.dao()->updateByParams("id", {{"youtubeUploadedStatus", "max tries"}});
            multicastSrUpdatedToOwner(&archive, owner);
            return;
        }
        archive.dao()->updateByParams(
            "id", {{"youtubeLoadAttempts", attempts + 1}, {"dtStartYoutubeLoad", nowMs()}});

        ServerController::YoutubeSettingsController settingsController(db.data());
        auto settings = settingsController.model();
        settings->setValue("rstIdOwner", owner);
        if (!settingsController.dao()->getByUnique("rstIdOwner"))
        {
            ErrorLogLine() << VEXO_WHO << "can't get ownerID";
            return;
        }
        if (!settings->value("isUploadEvents").toBool())
            return;

        youtubeUploader uploader(owner.toString().toStdString());
        const QString accessToken = settings->value("access_token").toString();
        const QString refreshToken = settings->value("refresh_token").toString();
        if (accessToken.isEmpty() || refreshToken.isEmpty())
            return;
        uploader.setSession(youtubeUploader::sessionText(accessToken, refreshToken));
        if (!uploader.session())
            return;

        const QString filePath = row->value("filePath").toString();
        if (filePath.isEmpty())
            return;
        const QString text = row->value("deviceName").toString() + " " + row->value("detected").toString();
        uploader.setPrivacy(youtubeUploader::privacyText(settings->value("privacyType").toInt()));
        uploader.progress = [owner, archiveId](const QString& status)
        {
            updateYoutubeStatus(owner, status);
            updateArchiveYoutubeStatus(owner, archiveId, status);
        };
        const bool uploaded = uploader.upload(filePath.toStdString(), text.toStdString());

        QMap<QString, QVariant> ended{{"dtEndYoutubeLoad", nowMs()}};
        if (uploaded)
            ended.insert("youtubeUploadedStatus", "OK");
        try
        {
            archive.dao()->updateByParams("id", ended);
        }
        catch (const std::exception&)
        {
            ErrorLogLine() << VEXO_WHO << "updating youtube status failed";
        }
    }
    catch (const std::exception& e)
    {
        ErrorLogLine() << VEXO_WHO << e.what();
    }
    catch (...)
    {
        ErrorLogLine() << VEXO_WHO << "Unknown exception";
    }
}
} // namespace Corvane

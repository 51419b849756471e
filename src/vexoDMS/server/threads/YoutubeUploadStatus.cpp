#include "vexoDMS/server/threads/YoutubeUploadStatus.h"

#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/OwnerNotices.h"

#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/YoutubeSettingsController.h"

#include <exception>

namespace Corvane
{
bool updateYoutubeSettingsField(const QVariant& idOwner, const QString& field, const QVariant& value)
{
    try
    {
        auto db = VexoCore::openWorkerDB();
        ServerController::YoutubeSettingsController settings(db.data());
        settings.model()->setValue("rstIdOwner", idOwner);
        if (!settings.dao()->getByUnique("rstIdOwner"))
            return false;
        settings.setSign(getUserSign(idOwner, db.data()));
        settings.setUseThreadSendMode(false);
        settings.dao()->updateByParams("id", {{field, value}});
        settings.srSetFieldValue(field);
        return true;
    }
    catch (const std::exception& e)
    {
        ErrorLogLine() << VEXO_WHO << e.what();
        return false;
    }
}

bool updateYoutubeStatus(const QVariant& idOwner, const QString& status)
{
    return updateYoutubeSettingsField(idOwner, "status", status);
}

bool updateArchiveYoutubeStatus(const QVariant& idOwner, const QVariant& archiveId, const QString& status)
{
    try
    {
        auto db = VexoCore::openWorkerDB();
        ServerController::ArchiveController archive(db.data());
        if (!archive.dao()->getByStrictID(archiveId))
            return false;
        archive.dao()->updateByParams("id", {{"youtubeUploadedStatus", status}});
        multicastSrUpdatedToOwner(&archive, idOwner);
        return true;
    }
    catch (const std::exception& e)
    {
        ErrorLogLine() << VEXO_WHO << e.what();
        return false;
    }
}
} // namespace Corvane

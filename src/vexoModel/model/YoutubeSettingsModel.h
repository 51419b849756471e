#pragma once
// YouTube streaming and upload settings of one user ("youtubeSettings").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"
#include "vexoModel/model/SettingsBaseModel.h"

namespace VexoModelDesktopMedia
{
class YoutubeSettingsModel : public SettingsBaseModel, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    YoutubeSettingsModel();
    YoutubeSettingsModel(const YoutubeSettingsModel& other) = default;
    YoutubeSettingsModel& operator=(const YoutubeSettingsModel& other) = default;
    ~YoutubeSettingsModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<YoutubeSettingsModel>
    {
    };
};
} // namespace VexoModelDesktopMedia

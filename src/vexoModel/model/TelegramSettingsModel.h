#pragma once
// Telegram upload settings of one user ("telegramSettings").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"
#include "vexoModel/model/SettingsBaseModel.h"

namespace VexoModelDesktopMedia
{
class TelegramSettingsModel : public SettingsBaseModel, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    TelegramSettingsModel();
    TelegramSettingsModel(const TelegramSettingsModel& other) = default;
    TelegramSettingsModel& operator=(const TelegramSettingsModel& other) = default;
    ~TelegramSettingsModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<TelegramSettingsModel>
    {
    };
};
} // namespace VexoModelDesktopMedia

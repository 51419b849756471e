#pragma once
// Common base of the per-user settings models; adds nothing.
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"

namespace VexoModelDesktopMedia
{
class SettingsBaseModel : public VexoModel::ModelBase
{
public:
    SettingsBaseModel();
    SettingsBaseModel(const SettingsBaseModel& other) = default;
    SettingsBaseModel& operator=(const SettingsBaseModel& other) = default;
    ~SettingsBaseModel() override = default;
};
} // namespace VexoModelDesktopMedia

#pragma once
// The client's record of the online-access settings (table
// "onlineAccessSettings"): login, password, key and switch, owned by a user.
// No media server keeps such rows; the record only gives the list its roles.
// Thread: GUI. Owner: the controller item that made it (shared pointer).
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"
#include "vexoModel/model/SettingsBaseModel.h"

namespace VexoModelDesktopMedia
{
class OnlineAccessSettingsModel : public SettingsBaseModel,
                                  public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    OnlineAccessSettingsModel();
    ~OnlineAccessSettingsModel() override = default;
};
} // namespace VexoModelDesktopMedia

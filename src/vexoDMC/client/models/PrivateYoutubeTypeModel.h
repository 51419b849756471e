#pragma once
// The client's record of a YouTube privacy type (table "privateYoutubeType"):
// the code stored in the YouTube settings' "privacyType" and its name. No
// media server keeps such rows; the client fills the list itself.
// Thread: GUI. Owner: the controller item that made it (shared pointer).
#include "vexoModel/model/ModelBase.h"

namespace VexoModelDesktopMedia
{
class PrivateYoutubeTypeModel : public VexoModel::ModelBase
{
public:
    PrivateYoutubeTypeModel();
    ~PrivateYoutubeTypeModel() override = default;
};
} // namespace VexoModelDesktopMedia

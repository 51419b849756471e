#pragma once
// The record of the archive timeline's list: one row per device with the
// bars of its recordings ("modelOfArchiveLine", stored by the QML); no table.
// Thread: GUI. Owner: the controller item that made it (shared pointer).
#include "vexoModel/model/ModelBase.h"

namespace VexoModelDesktopMedia
{
class VideoLineListModel : public VexoModel::ModelBase
{
public:
    VideoLineListModel();
    ~VideoLineListModel() override = default;
};
} // namespace VexoModelDesktopMedia

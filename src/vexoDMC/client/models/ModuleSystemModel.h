#pragma once
// The record of the client's module-system list: only the base fields ("id",
// "dtInsert", "dtUpdate") and no table; it gives the list its roles.
// Thread: GUI. Owner: the controller item that made it (shared pointer).
#include "vexoModel/model/ModelBase.h"

namespace VexoModelDesktopMedia
{
class ModuleSystemModel : public VexoModel::ModelBase
{
public:
    ModuleSystemModel() = default;
    ~ModuleSystemModel() override = default;
};
} // namespace VexoModelDesktopMedia

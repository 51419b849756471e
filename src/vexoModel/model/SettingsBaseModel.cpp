/*
 * Passes construction on to ModelBase; derived settings models name their table and add their
 * fields.
 */
#include "vexoModel/model/SettingsBaseModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

SettingsBaseModel::SettingsBaseModel() : VexoModel::ModelBase() {}
} // namespace VexoModelDesktopMedia

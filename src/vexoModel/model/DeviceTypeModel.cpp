/*
 * Gives the media server its deviceType model, unchanged from the base class.
 */
#include "vexoModel/model/DeviceTypeModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

DeviceTypeModel::DeviceTypeModel() : VexoModel::DeviceTypeBaseModel() {}
} // namespace VexoModelDesktopMedia

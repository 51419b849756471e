#pragma once
// The media server's controller and model registrations, in start-up order
// (main thread, before the server accepts connections): fills both registries
// and collects one model per registered model class for table creation.
#include "vexoModel/model/ModelBase.h"

#include <QVector>

namespace ServerController
{
void registerMediaServerControllers(QVector<VexoCore::SharedPointerEx<VexoModel::ModelBase>>& models);
} // namespace ServerController

#pragma once
// Start-up registration (main thread): a controller and its model under one
// name, and one model of the class for table creation.
#include "vexoServerController/controller/ControllerFactory.h"

#include "vexoModel/model/ModelFactory.h"

#include <QVector>

namespace ServerController
{
template <class Controller, class Model>
void registerControllerAndModel(const QString& name,
                                QVector<VexoCore::SharedPointerEx<VexoModel::ModelBase>>& models)
{
    ControllerFactory::registerFactory(name, new typename Controller::Factory());
    VexoModel::ModelFactory::registerFactory(name, new typename Model::Factory());
    models.append(VexoModel::ModelFactory::createInstance(name));
}

// The rows without a model ("app", "auth", "peersManager").
template <class Controller> void registerController(const QString& name)
{
    ControllerFactory::registerFactory(name, new typename Controller::Factory());
}
} // namespace ServerController

#include "vexoServerController/controller/ControllerFactory.h"

#include "vexoCore/Location.h"

#include <stdexcept>

namespace ServerController
{
QMap<QString, ControllerFactory*> ControllerFactory::_mapOfFactories;

void ControllerFactory::registerFactory(const QString& name, ControllerFactory* factory)
{
    _mapOfFactories.insert(name, factory);
}

VexoCore::SharedPointerEx<ControllerBase>
ControllerFactory::createInstance(const QString& name, const VexoCore::DTO& request, VexoCore::DBSimple* db)
{
    auto it = _mapOfFactories.constFind(name);
    if (it == _mapOfFactories.constEnd())
        throw std::runtime_error(
            QString("'%1', descriptions: '%2'.")
                .arg(VEXO_LOCATION,
                     QString("Can't create object for controller '%1'. Unknown controller.").arg(name))
                .toStdString());
    VexoCore::SharedPointerEx<ControllerBase> controller = it.value()->create(db);
    if (controller.isNull())
        throw std::runtime_error(
            QString("Failed to create instance of controller '%1'").arg(name).toStdString());
    if (!request.isEmpty())
    {
        const QJsonValue receiver = request.value("_receiver");
        controller->setReceiver(receiver.isString() ? receiver.toString() : QString());
        controller->appendRequestParams(request);
        const QJsonValue values = request.value("values");
        if (!controller->model().isNull() && values.isObject())
            controller->model()->populateFieldsList(VexoCore::DTO(values.toObject()));
    }
    return controller;
}
} // namespace ServerController

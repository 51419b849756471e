/*
 * Looks up a factory by name and lets it build a model, so that a caller gets either a usable
 * model or a std::runtime_error, not a null pointer.
 */
#include "vexoModel/model/ModelFactory.h"

#include <stdexcept>

namespace VexoModel
{
QMap<QString, ModelFactory*> ModelFactory::_mapOfFactories;

VexoCore::SharedPointerEx<ModelBase> ModelFactory::createInstance(const QString& name)
{
    // constFind leaves the registry unchanged, whereas operator[] would insert a null factory for
    // an unknown name.
    auto it = _mapOfFactories.constFind(name);
    if (it == _mapOfFactories.constEnd() || !it.value())
        throw std::runtime_error(QString("Can't create object for model '%1'.").arg(name).toStdString());
    VexoCore::SharedPointerEx<ModelBase> model = it.value()->create();
    if (model.isNull())
        throw std::runtime_error(
            QString("Can't create object for model '%1'. Bad implementation of create() function.")
                .arg(name)
                .toStdString());
    return model;
}

void ModelFactory::registerFactory(const QString& name, ModelFactory* factory)
{
    _mapOfFactories.insert(name, factory);
}
} // namespace VexoModel

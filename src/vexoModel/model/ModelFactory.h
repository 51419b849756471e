#pragma once
// Creates models by registry name (the table name that references use).
// Every registered model class carries a nested Factory derived from this
// class. The registry is filled on the main thread at start-up and only read
// afterwards (no lock); it owns its factories for the life of the process.
#include "vexoModel/model/ModelBase.h"

#include <QMap>
#include <QString>

namespace VexoModel
{
class ModelFactory
{
public:
    virtual VexoCore::SharedPointerEx<ModelBase> create() = 0;
    virtual ~ModelFactory() = default;

    // A new model from the factory registered under name; throws
    // "Can't create object for model '%1'." for an unknown name.
    static VexoCore::SharedPointerEx<ModelBase> createInstance(const QString& name);
    // Stores the factory under name, replacing an earlier one (which is kept
    // alive, since models may still be created through it elsewhere).
    static void registerFactory(const QString& name, ModelFactory* factory);

    static QMap<QString, ModelFactory*> _mapOfFactories;
};

// The nested factory of a model class: "struct Factory : ModelFactoryOf<MyModel> {};".
template <class T> class ModelFactoryOf : public ModelFactory
{
public:
    VexoCore::SharedPointerEx<ModelBase> create() override
    {
        return VexoCore::SharedPointerEx<ModelBase>(new T());
    }
};
} // namespace VexoModel

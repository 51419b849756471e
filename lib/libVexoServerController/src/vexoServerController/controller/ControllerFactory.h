#pragma once
// Creates request controllers by the controller name in a message's "FN".
// Every registered controller class carries a nested Factory derived from
// this class. The registry is filled on the main thread at start-up and only
// read afterwards (no lock); it owns its factories for the life of the process.
#include "vexoServerController/controller/ControllerBase.h"

#include <QMap>
#include <QString>

namespace ServerController
{
class ControllerFactory
{
public:
    virtual VexoCore::SharedPointerEx<ControllerBase> create(VexoCore::DBSimple* db) = 0;
    virtual ~ControllerFactory() = default;

    // Bytes of private keys (names beginning with "_") that one request may
    // carry: every answer repeats them.
    static constexpr qint64 PrivateKeysLimit = 1024;

    // A new controller of that name on the connection, with the request's
    // "_receiver", the request merged into its request parameters and its
    // model filled from the request's "values" object. Throws for an unknown
    // name, a factory that makes nothing, or a request whose private keys
    // take more than PrivateKeysLimit bytes (malformed: no answer).
    static VexoCore::SharedPointerEx<ControllerBase>
    createInstance(const QString& name, const VexoCore::DTO& request, VexoCore::DBSimple* db);
    // Stores the factory under the name, replacing an earlier one (kept alive).
    static void registerFactory(const QString& name, ControllerFactory* factory);

    static QMap<QString, ControllerFactory*> _mapOfFactories;
};

// The nested factory of a controller class:
// "class Factory : public ControllerFactoryOf<MyController> {};".
template <class T> class ControllerFactoryOf : public ControllerFactory
{
public:
    VexoCore::SharedPointerEx<ControllerBase> create(VexoCore::DBSimple* db) override
    {
        return VexoCore::SharedPointerEx<ControllerBase>(new T(db));
    }
};
} // namespace ServerController

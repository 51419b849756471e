/*
 * Turns a controller name and a request into a filled controller object. createInstance() looks
 * the name up in the static map that registerFactory() fills, lets the factory found there build
 * the controller on the given database connection, and then loads the request into it.
 * Registration has to come first, since an unregistered name throws. Failures here leave as
 * std::runtime_error, so the caller never receives a null controller.
 */
#include "vexoServerController/controller/ControllerFactory.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <stdexcept>

namespace ServerController
{
namespace
{
// Bytes of the request's private keys (those beginning with "_") as an
// answer repeats them: each name and its value as compact JSON.
qint64 privateKeysSize(const VexoCore::DTO& request)
{
    qint64 size = 0;
    for (auto it = request.constBegin(); it != request.constEnd(); ++it)
    {
        if (!it.key().startsWith(QLatin1Char('_')))
            continue;
        // The 4 covers two quotes, a colon and a comma. A string value adds 2 for its own quotes,
        // and numbers, booleans and null count as a flat 24. So "_id" with the value "abc" counts
        // 3 + 4 + 3 + 2 = 12.
        size += it.key().toUtf8().size() + 4;
        const QJsonValue value = it.value();
        if (value.isObject())
            size += QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).size();
        else if (value.isArray())
            size += QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).size();
        else if (value.isString())
            size += value.toString().toUtf8().size() + 2;
        else
            size += 24;
    }
    return size;
}
} // namespace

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
                .arg(VEXO_LOCATION, QString("Can't create object for controller '%1'. Unknown controller.")
                                        .arg(VexoCore::Log::peerValue(name)))
                .toStdString());
    VexoCore::SharedPointerEx<ControllerBase> controller = it.value()->create(db);
    if (controller.isNull())
        throw std::runtime_error(
            QString("Failed to create instance of controller '%1'").arg(name).toStdString());
    // An empty request skips this whole block, and the controller is returned just as its factory
    // made it.
    if (!request.isEmpty())
    {
        // Every answer repeats the private keys: a request whose keys are
        // larger than an answer may carry is malformed.
        const qint64 privateSize = privateKeysSize(request);
        // The limit itself still passes: 1024 bytes are accepted, 1025 throw, before anything of
        // the request reaches the controller.
        if (privateSize > PrivateKeysLimit)
            throw std::runtime_error(QString("Request '%1' refused as malformed: its private keys take %2 "
                                             "bytes, above the limit of %3")
                                         .arg(request.value("FN").toString().left(64))
                                         .arg(privateSize)
                                         .arg(PrivateKeysLimit)
                                         .toStdString());
        const QJsonValue receiver = request.value("_receiver");
        controller->setReceiver(receiver.isString() ? receiver.toString() : QString());
        controller->appendRequestParams(request);
        // Without a model, or when "values" is absent or not an object, no fields are filled, but
        // the request parameters have been appended all the same.
        const QJsonValue values = request.value("values");
        if (!controller->model().isNull() && values.isObject())
            controller->model()->populateFieldsList(VexoCore::DTO(values.toObject()));
    }
    return controller;
}
} // namespace ServerController

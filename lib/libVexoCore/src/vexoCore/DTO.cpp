/*
 * Builds, merges and serializes JSON objects. The merging methods insert key by key and return the
 * object itself so that calls can be chained; the JSON text variant parses first and then goes
 * through the same merge as another DTO.
 */
#include "vexoCore/DTO.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/Location.h"

#include <stdexcept>

namespace VexoCore
{
DTO::DTO(const QMap<QString, QVariant>& map) { appendParams(map); }

DTO::DTO(const QJsonObject& object) : QJsonObject(object) {}

DTO::DTO(std::initializer_list<QPair<QString, QJsonValue>> args) : QJsonObject(args) {}

DTO& DTO::appendParams(const QMap<QString, QVariant>& map)
{
    // A key already present gets the new value: {"a":1} with a=2 and b=3 becomes {"a":2,"b":3}.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        insert(it.key(), QJsonValue::fromVariant(it.value()));
    return *this;
}

DTO& DTO::appendParamsFromDTO(const DTO& other)
{
    const DTO copy(other); // safe when other is *this
    for (auto it = copy.constBegin(); it != copy.constEnd(); ++it)
        insert(it.key(), it.value());
    return *this;
}

DTO& DTO::appendPrivateParams(const DTO& other)
{
    const DTO copy(other);
    for (auto it = copy.constBegin(); it != copy.constEnd(); ++it)
    {
        // Only keys that begin with an underscore are taken over; the rest of other is ignored.
        if (it.key().startsWith(QLatin1Char('_')))
            insert(it.key(), it.value());
    }
    return *this;
}

DTO& DTO::appendParamsFromJSONJObject(const QByteArray& json)
{
    QString error;
    const QJsonDocument doc = JsonText::parse(json, &error);
    // Throws before anything is inserted, so the object is unchanged after a failed parse.
    if (doc.isNull())
        throw std::runtime_error(
            QString("%1. Failed to parse 'jsonObject': '%2'.").arg(VEXO_LOCATION, error).toStdString());
    return appendParamsFromDTO(DTO(doc.object()));
}

QByteArray DTO::data(const QJsonDocument::JsonFormat& format) const { return QJsonDocument(*this).toJson(format); }

SpDto DTO::makeShared(const DTO& dto) { return std::make_shared<DTO>(dto); }

QList<SpDto> DTO::makeShared(QList<DTO>& list)
{
    QList<SpDto> result;
    result.reserve(list.size());
    // Each element is copied into an object of its own, so later changes to the list do not reach
    // the results.
    for (const DTO& dto : list)
        result.append(std::make_shared<DTO>(dto));
    return result;
}
} // namespace VexoCore

#include "vexoServerController/controller/RequestEcho.h"

#include <QJsonArray>

namespace ServerController
{
qint64 RequestEcho::sizeAtMost(const QJsonValue& value, qint64 limit)
{
    switch (value.type())
    {
    case QJsonValue::String:
        return value.toString().size() + 2;
    case QJsonValue::Array:
    {
        qint64 size = 2;
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
        {
            size += sizeAtMost(element, limit - size) + 1;
            if (size > limit)
                return size;
        }
        return size;
    }
    case QJsonValue::Object:
    {
        qint64 size = 2;
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        {
            size += it.key().size() + 4 + sizeAtMost(it.value(), limit - size);
            if (size > limit)
                return size;
        }
        return size;
    }
    default:
        return 24;
    }
}

QJsonObject RequestEcho::of(const QJsonObject& request, bool* cut)
{
    if (cut)
        *cut = false;
    if (sizeAtMost(request, WholeLimit) <= WholeLimit)
        return request;
    if (cut)
        *cut = true;
    QJsonObject echo;
    for (auto it = request.constBegin(); it != request.constEnd(); ++it)
    {
        if (sizeAtMost(it.value(), MemberLimit) <= MemberLimit)
        {
            echo.insert(it.key(), it.value());
            continue;
        }
        if (!it.value().isObject())
            continue;
        const QJsonObject inner = it.value().toObject();
        QJsonObject shortInner;
        for (auto in = inner.constBegin(); in != inner.constEnd(); ++in)
            if (sizeAtMost(in.value(), MemberLimit) <= MemberLimit)
                shortInner.insert(in.key(), in.value());
        echo.insert(it.key(), shortInner);
    }
    return echo;
}
} // namespace ServerController

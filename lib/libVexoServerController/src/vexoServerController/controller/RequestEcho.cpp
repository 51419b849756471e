/*
 * Shortens a request for its answer by estimating text sizes instead of writing them. The estimate
 * walks the value and gives up once past the limit; the echo then spends a budget of WholeLimit on
 * the members in key order, taking short ones whole and large objects by their short members.
 */
#include "vexoServerController/controller/RequestEcho.h"

#include <QJsonArray>

namespace ServerController
{
qint64 RequestEcho::sizeAtMost(const QJsonValue& value, qint64 limit)
{
    switch (value.type())
    {
    case QJsonValue::String:
        // The two quotes are counted, escapes are not.
        return value.toString().size() + 2;
    case QJsonValue::Array:
    {
        qint64 size = 2;
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
        {
            // Each level passes down only what is left of the limit, so a huge nested value ends
            // the count early. The 1 is the comma.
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
        // A flat allowance for numbers, booleans and null: {"id":7} counts 2 + (2 + 4 + 24) = 32.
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
    // Short members, in order, while the echo keeps within WholeLimit in all.
    QJsonObject echo;
    qint64 room = WholeLimit - 2;
    for (auto it = request.constBegin(); it != request.constEnd(); ++it)
    {
        const qint64 head = it.key().size() + 4; // the quoted name, its colon and a comma
        // Even an empty string or object takes two characters, so nothing more fits under this
        // name. The check also keeps innerRoom below from going negative.
        if (room < head + 2)
            break;
        const qint64 size = sizeAtMost(it.value(), MemberLimit);
        if (size <= MemberLimit)
        {
            if (head + size <= room)
            {
                echo.insert(it.key(), it.value());
                room -= head + size;
            }
            // A short member that does not fit is left out, but a smaller one after it may still
            // fit.
            continue;
        }
        // Long texts and arrays are dropped whole.
        if (!it.value().isObject())
            continue;
        const QJsonObject inner = it.value().toObject();
        QJsonObject shortInner;
        qint64 innerRoom = room - head - 2;
        for (auto in = inner.constBegin(); in != inner.constEnd() && innerRoom > 0; ++in)
        {
            const qint64 innerSize = sizeAtMost(in.value(), MemberLimit);
            const qint64 innerHead = in.key().size() + 4;
            // Only one level is opened: an object in here that is itself over MemberLimit is
            // dropped.
            if (innerSize <= MemberLimit && innerHead + innerSize <= innerRoom)
            {
                shortInner.insert(in.key(), in.value());
                innerRoom -= innerHead + innerSize;
            }
        }
        echo.insert(it.key(), shortInner);
        room = innerRoom;
    }
    return echo;
}
} // namespace ServerController

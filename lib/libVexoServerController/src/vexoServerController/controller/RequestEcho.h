#pragma once
// What an answer repeats of its request ("requestParams"): the request as
// received while its text stays within WholeLimit bytes; a larger request
// is repeated by its short members only (each within MemberLimit bytes, one
// level down in objects such as "values"), in order while the echo keeps
// within WholeLimit in all, so that the ids a client reads back stay and the
// bulk does not travel back. Sizes are measured without
// writing the text and stop counting past the limit. Static helpers; any
// thread.
#include <QJsonObject>
#include <QJsonValue>

namespace ServerController
{
class RequestEcho
{
public:
    static constexpr qint64 WholeLimit = 64 * 1024;
    static constexpr qint64 MemberLimit = 1024;

    // The echo of the request; cut (when given) tells whether it was shortened.
    static QJsonObject of(const QJsonObject& request, bool* cut = nullptr);
    // About the bytes of the value's compact text, or a number above limit
    // once it is known to be larger.
    static qint64 sizeAtMost(const QJsonValue& value, qint64 limit);
};
} // namespace ServerController

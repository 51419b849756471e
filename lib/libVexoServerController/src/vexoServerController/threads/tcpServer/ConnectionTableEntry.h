#pragma once
// One entry of the global connection table: a user's sign, the relay sign of
// the peer that forwarded the user's requests, when it was written, and
// whether the sign is reached through the relay. Plain value; any thread.
#include <QDateTime>
#include <QVariant>

struct ConnectionTableEntry
{
    QVariant sign;
    QVariant remoteSign;
    QDateTime time = QDateTime::currentDateTimeUtc();
    bool relayed = false;
};

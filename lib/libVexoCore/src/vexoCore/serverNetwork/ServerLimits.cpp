/*
 * Turns settings into the numbers the server's transport works with, each with a fallback and some
 * bounded further. The values build on each other: the open-file limit and the descriptor reserve
 * cap the connections, their total sets the default for those not signed in, and the server's held
 * bytes set the shares of users, of peers not signed in and of the administrator. No result is
 * kept in this class between calls.
 */
#include "vexoCore/serverNetwork/ServerLimits.h"

#include "vexoCore/serverNetwork/ConnectionCaps.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QVariant>
#include <algorithm>
#include <sys/resource.h>

namespace VexoCore
{
namespace
{
int intSetting(const QString& key, int fallback)
{
    // The cap of 1 << 30 keeps a larger setting from overflowing the int.
    return int(std::min<qint64>(SettingsSimple::positiveNumber(key, fallback), 1 << 30));
}
} // namespace

qint64 ServerLimits::openFileLimit()
{
    rlimit limit{};
    // A failed query is treated like no limit, with a number too large to lower ordinary
    // connection settings.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return qint64(1) << 30;
    return qint64(limit.rlim_cur);
}

int ServerLimits::maxConnections()
{
    const int wanted = intSetting(QStringLiteral("server/maxConnections"), DefaultMaxConnections);
    const qint64 reserve =
        SettingsSimple::positiveNumber(QStringLiteral("server/descriptorReserve"), DefaultDescriptorReserve);
    const qint64 room = (openFileLimit() - reserve) / DescriptorsPerConnection;
    // With 1024 open files and a reserve of 256, (1024 - 256) / 5 leaves room for 153, below the
    // default of 256. A reserve at or above the limit gives zero or less, and the result is still
    // 1.
    return int(std::max<qint64>(1, std::min<qint64>(wanted, room)));
}

int ServerLimits::maxConnectionsPerAddress()
{
    return intSetting(QStringLiteral("server/maxConnectionsPerAddress"), DefaultMaxConnectionsPerAddress);
}

int ServerLimits::maxConnectionsNotSignedIn()
{
    const int total = maxConnections();
    // A total of 153 gives 76 by default; a total of 1 would halve to 0, so the fallback is at
    // least 1.
    return std::min(total,
                    intSetting(QStringLiteral("server/maxConnectionsNotSignedIn"), std::max(1, total / 2)));
}

int ServerLimits::maxConnectionsPerUser()
{
    return intSetting(QStringLiteral("server/maxConnectionsPerUser"), DefaultMaxConnectionsPerUser);
}

int ServerLimits::maxMessagesPerFrame()
{
    return intSetting(QStringLiteral("server/maxMessagesPerFrame"), DefaultMaxMessagesPerFrame);
}

int ServerLimits::maxValuesPerFrame()
{
    return intSetting(QStringLiteral("server/maxValuesPerFrame"), DefaultMaxValuesPerFrame);
}

int ServerLimits::maxFrameDepth()
{
    return intSetting(QStringLiteral("server/maxFrameDepth"), DefaultMaxFrameDepth);
}

qint64 ServerLimits::writeQueueLimit()
{
    return SettingsSimple::positiveNumber(QStringLiteral("server/writeQueueLimitBytes"),
                                          DefaultWriteQueueLimit);
}

qint64 ServerLimits::writeQueueTotalLimit()
{
    return SettingsSimple::positiveNumber(QStringLiteral("server/writeQueueTotalLimitBytes"),
                                          DefaultWriteQueueTotalLimit);
}

int ServerLimits::writeStallTimeoutMs()
{
    return intSetting(QStringLiteral("server/writeStallTimeoutMs"), DefaultWriteStallTimeoutMs);
}
} // namespace VexoCore

namespace VexoCore
{
qint64 ServerLimits::heldBytesPerUser()
{
    return SettingsSimple::positiveNumber(QStringLiteral("server/heldBytesPerUser"),
                                          heldBytesPerServer() / 4);
}

qint64 ServerLimits::heldBytesPerServer()
{
    return SettingsSimple::positiveNumber(QStringLiteral("server/heldBytesPerServer"),
                                          DefaultHeldBytesPerServer);
}

qint64 ServerLimits::heldBytesNotSignedIn()
{
    return std::max<qint64>(1, heldBytesPerServer() / 16);
}

qint64 ServerLimits::heldBytesForAdministrator()
{
    return std::min(ConnectionCaps::handledBytes(WireFrame::ReceiveLimitAfterAuth, 0),
                    heldBytesPerServer() / 2);
}

int ServerLimits::idleTimeoutMs()
{
    double minutes = DefaultIdleTimeoutMinutes;
    const auto& settings = SpSingleton<SettingsSimple>::handle();
    if (!settings.isNull())
    {
        bool ok = false;
        const double value =
            settings->value(QStringLiteral("server/idleTimeoutMinutes"), QVariant()).toDouble(&ok);
        // Text that is no number, zero and negative values leave the default in place.
        if (ok && value > 0)
            minutes = value;
    }
    // Clamped while still a double, so the result fits an int: 0.001 minutes is 60 ms and becomes
    // 1000.
    return int(std::clamp(minutes * 60000.0, 1000.0, 24.0 * 3600 * 1000));
}
} // namespace VexoCore

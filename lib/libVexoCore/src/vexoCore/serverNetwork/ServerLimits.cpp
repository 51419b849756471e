#include "vexoCore/serverNetwork/ServerLimits.h"

#include "vexoCore/SettingsSimple.h"

#include <QVariant>
#include <algorithm>
#include <sys/resource.h>

namespace VexoCore
{
namespace
{
int intSetting(const QString& key, int fallback)
{
    return int(std::min<qint64>(SettingsSimple::positiveNumber(key, fallback), 1 << 30));
}
} // namespace

qint64 ServerLimits::openFileLimit()
{
    rlimit limit{};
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
    return int(std::max<qint64>(1, std::min<qint64>(wanted, room)));
}

int ServerLimits::maxConnectionsPerAddress()
{
    return intSetting(QStringLiteral("server/maxConnectionsPerAddress"), DefaultMaxConnectionsPerAddress);
}

int ServerLimits::maxConnectionsPerUser()
{
    return intSetting(QStringLiteral("server/maxConnectionsPerUser"), DefaultMaxConnectionsPerUser);
}

int ServerLimits::maxMessagesPerFrame()
{
    return intSetting(QStringLiteral("server/maxMessagesPerFrame"), DefaultMaxMessagesPerFrame);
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

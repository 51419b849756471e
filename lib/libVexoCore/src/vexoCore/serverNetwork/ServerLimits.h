#pragma once
// The media server's transport limits, read from the settings file with
// their defaults (keys are only read, never written): connections in total,
// per peer address before sign-in and per user after it, a reserve of open
// files the connections may not use, messages per frame and the bytes of
// answers waiting to be written per connection and in total. Static helpers;
// any thread.
#include <QString>

namespace VexoCore
{
class ServerLimits
{
public:
    static constexpr int DefaultMaxConnections = 256;
    static constexpr int DefaultMaxConnectionsPerAddress = 16;
    static constexpr int DefaultMaxConnectionsPerUser = 32;
    // Open files kept for the database, recordings and logs.
    static constexpr int DefaultDescriptorReserve = 256;
    // What one connection may hold open at most: its socket, its thread's
    // event-loop wake-up and its own database connection (with journal).
    static constexpr int DescriptorsPerConnection = 5;
    static constexpr int DefaultMaxMessagesPerFrame = 1000;
    static constexpr qint64 DefaultWriteQueueLimit = 64LL * 1024 * 1024;
    static constexpr qint64 DefaultWriteQueueTotalLimit = 256LL * 1024 * 1024;
    static constexpr int DefaultWriteStallTimeoutMs = 60000;

    // "server/maxConnections", lowered so that the connections together
    // leave "server/descriptorReserve" of the process's open-file limit free.
    static int maxConnections();
    static int maxConnectionsPerAddress();
    static int maxConnectionsPerUser();
    static int maxMessagesPerFrame();
    static qint64 writeQueueLimit();
    static qint64 writeQueueTotalLimit();
    static int writeStallTimeoutMs();

    // The soft limit of open files (a large number when there is none).
    static qint64 openFileLimit();
};
} // namespace VexoCore

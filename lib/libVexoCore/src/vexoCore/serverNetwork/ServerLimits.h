#pragma once
// The media server's transport limits, read from the settings file with
// their defaults (keys are only read, never written): connections in total,
// not signed in together, per peer address before sign-in and per user after
// it, bytes of messages being received and handled, the idle time of a
// signed-in connection, a reserve of open files the connections may not use,
// messages, values and nesting per frame and the bytes of answers waiting to
// be written per connection and in total. Static helpers; any thread.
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
    // Values at any depth in one frame's text, and how deep it may nest.
    static constexpr int DefaultMaxValuesPerFrame = 100000;
    static constexpr int DefaultMaxFrameDepth = 64;
    static constexpr qint64 DefaultWriteQueueLimit = 64LL * 1024 * 1024;
    static constexpr qint64 DefaultWriteQueueTotalLimit = 256LL * 1024 * 1024;
    static constexpr int DefaultWriteStallTimeoutMs = 60000;
    // Bytes of messages that all connections hold together: frames sent
    // without their end yet, and frames being inflated, parsed and handled
    // (ConnectionCaps::handledBytes). A user's connections hold a quarter of
    // that by default, those not signed in a sixteenth together, and the
    // administrator always finds room for handling one frame of the largest
    // text (at most half of it).
    static constexpr qint64 DefaultHeldBytesPerServer = 256LL * 1024 * 1024;
    // A signed-in connection that sends no message for this long is ended
    // (the desktop client sends a ping every 20 s).
    static constexpr double DefaultIdleTimeoutMinutes = 10;

    // "server/maxConnections", lowered so that the connections together
    // leave "server/descriptorReserve" of the process's open-file limit free.
    static int maxConnections();
    static int maxConnectionsPerAddress();
    // "server/maxConnectionsNotSignedIn", half of maxConnections() by
    // default and never above it.
    static int maxConnectionsNotSignedIn();
    static int maxConnectionsPerUser();
    static int maxMessagesPerFrame();
    static int maxValuesPerFrame();
    static int maxFrameDepth();
    static qint64 writeQueueLimit();
    static qint64 writeQueueTotalLimit();
    static int writeStallTimeoutMs();
    // "server/heldBytesPerUser", a quarter of heldBytesPerServer() by default.
    static qint64 heldBytesPerUser();
    static qint64 heldBytesPerServer();
    static qint64 heldBytesNotSignedIn();
    static qint64 heldBytesForAdministrator();
    // "server/idleTimeoutMinutes" (fractions allowed) in milliseconds, at
    // least 1000 and at most a day.
    static int idleTimeoutMs();

    // The soft limit of open files (a large number when there is none).
    static qint64 openFileLimit();
};
} // namespace VexoCore

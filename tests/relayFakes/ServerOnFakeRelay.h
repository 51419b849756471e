#pragma once
// Test helper: the media server process signed in at the fake relay. The
// fake relay (acting as relay) listens, the program's settings point its
// relay link there under serverSign with the key, the program starts on a
// free port and the relay sees it signed in. For the suites that run the
// program behind the fake relay. Header only; use on the test's thread,
// which also serves the fake relay.
#include "FakeRelayServer.h"
#include "ServerRun.h"

#include <QTest>
#include <QVariantMap>

// True once the program (stopped) runs with `settings` and its relay link is
// signed in at the relay under serverSign; port is the one it listens on.
inline bool startOnFakeRelay(ServerRun& run, FakeRelayServer& relay, quint16& port, const QString& serverSign,
                             const QString& key, const QVariantMap& settings = {})
{
    relay.setActAsRelay(true);
    if (!relay.listen())
        return false;
    QVariantMap all = settings;
    all.insert({{"p2pServer/ip", "127.0.0.1"},
                {"p2pServer/port", relay.port()},
                {"p2pServer/user", serverSign},
                {"p2pServer/pwd", "server-pwd"},
                {"p2pServer/key", key}});
    run.writeSettings(all);
    return run.startQuietOnFreePort(port) &&
           QTest::qWaitFor([&] { return relay.indexOfSign(serverSign) >= 0; }, 30000);
}

#pragma once
// Test helper: a remote desktop client of the relay. Signed in at the fake
// relay (FakeRelayServer acting as relay) under its own relay sign, it sends
// requests wrapped for the media server's relay sign and waits for what comes
// back wrapped. Header only; the suite links the server harness (for
// WireTestClient). Use on the test's thread, which also serves the fake relay.
#include "FakeRelayServer.h"
#include "WireTestClient.h"

#include <QJsonObject>

class RelayRemoteClient
{
public:
    bool signIn(const FakeRelayServer& relay, const QString& relaySign)
    {
        // The fake relay runs in this thread.
        wire.setServeEventsWhileWaiting(true);
        if (!wire.connectTo(relay.port()))
            return false;
        wire.send(VexoCore::DTO{{"FN", "auth_trAuth"}, {"sign", relaySign}, {"SID", "remote-pwd"}});
        VexoCore::DTO answer;
        return wire.waitForFn("auth_saAuth", &answer) && answer.value("RES").toBool();
    }

    void send(const QString& serverSign, const QString& keyHash, const VexoCore::DTO& request)
    {
        wire.send(VexoCore::DTO{{"FN", "tcpRelay_trRequest"},
                                {"remoteSign", serverSign},
                                {"key", keyHash},
                                {"wrappedMessage", static_cast<const QJsonObject&>(request)}});
    }

    // Waits for a relayed message whose inner "FN" is fn.
    bool waitFor(const QString& fn, VexoCore::DTO* envelope = nullptr, int timeoutMs = 15000)
    {
        return wire.waitForMessage(
            [fn](const VexoCore::DTO& m)
            {
                return m.value("FN").toString() == "tcpRelay_srRequest" &&
                       m.value("wrappedMessage").toObject().value("FN").toString() == fn;
            },
            envelope, timeoutMs);
    }

    WireTestClient wire;
};

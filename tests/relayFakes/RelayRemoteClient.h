#pragma once
// Test helper: a remote desktop client of the relay. Signed in at the fake
// relay (FakeRelayServer acting as relay) under its own relay sign, it sends
// requests wrapped for the media server's relay sign and waits for what comes
// back wrapped. Header only; the suite links the server harness (for
// WireTestClient). Use on the test's thread, which also serves the fake relay.
#include "FakeRelayServer.h"
#include "WireTestClient.h"

#include <QJsonObject>
#include <QList>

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

    // Sends a request with a "_receiver" tag of its own and waits for its
    // answer, or for a sign-in's answer ("auth_..."), which comes instead
    // when the sign-in the request carries is refused or told to wait.
    // False when neither came; inner gets the answer's inner message.
    bool askTagged(const QString& serverSign, const QString& keyHash, const VexoCore::DTO& request,
                   VexoCore::DTO* inner, int timeoutMs = 15000)
    {
        send(serverSign, keyHash, request);
        const QString tag = request.value("_receiver").toString();
        VexoCore::DTO envelope;
        const bool got = wire.waitForMessage(
            [&](const VexoCore::DTO& m)
            {
                const QJsonObject answer = m.value("wrappedMessage").toObject();
                return m.value("FN").toString() == "tcpRelay_srRequest" &&
                       (answer.value("_receiver").toString() == tag ||
                        answer.value("FN").toString().startsWith("auth_"));
            },
            &envelope, timeoutMs);
        *inner = VexoCore::DTO(envelope.value("wrappedMessage").toObject());
        return got;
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

    // Instead of a quiet period: sends a relayed marker request (for instance
    // a list request that is answered) and waits for the relayed message whose
    // inner "FN" is markerFn, and whose "_receiver" is the marker's when it has
    // one. The server runs one remote client's relayed requests one after the
    // other, in the order sent, in the link's thread, and what a request
    // sends leaves before the client's next one runs: by the marker's answer,
    // whatever the client's earlier relayed requests caused has come back.
    // False when the answer did not come; `earlier` gets the messages from
    // index `from` of wire.messages() up to the marker's answer.
    bool catchUp(const QString& serverSign, const QString& keyHash, const VexoCore::DTO& marker,
                 const QString& markerFn, int from, QList<VexoCore::DTO>* earlier)
    {
        send(serverSign, keyHash, marker);
        const QString receiver = marker.value("_receiver").toString();
        const auto isMarker = [&](const VexoCore::DTO& m)
        {
            const QJsonObject inner = m.value("wrappedMessage").toObject();
            return m.value("FN").toString() == "tcpRelay_srRequest" &&
                   inner.value("FN").toString() == markerFn &&
                   (receiver.isEmpty() || inner.value("_receiver").toString() == receiver);
        };
        if (!wire.waitForMessage(isMarker))
            return false;
        const QList<VexoCore::DTO> all = wire.messages();
        earlier->clear();
        for (int i = from; i < all.size() && !isMarker(all.at(i)); ++i)
            earlier->append(all.at(i));
        return true;
    }

    WireTestClient wire;
};

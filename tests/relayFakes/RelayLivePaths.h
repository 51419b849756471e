/*
 * Takes both peers through the same phases together: resolve the local addresses, have the server
 * open its ports, feed the addresses the server pushes back into the local peers, punch, then save
 * the results and let the peers go. Each phase needs what the one before it left in the peers, so
 * their order is fixed. The waits keep events running on the calling thread, which lets the fakes
 * living there answer. The public fields are filled just before the release step, so use them only
 * after punch returned true.
 */
#pragma once
// Test helper: the paths of one relayed live view. A remote client of the
// relay (its own PeersManager, resolved by the fake UDP resolver) opens an
// RTP and an RTCP peer pair with the media server through relayed
// "peersManager_trOpenPortOnRemote" requests and punches both, then releases
// its own peers so the player can bind their ports. What it learnt is what
// "device_trGetSDPP2P" sends. Header only; use on the test's thread, which
// also serves the fake relay.
#include "RelayRemoteClient.h"

#include "vexoCore/DTO.h"
#include "vexoCore/p2p/PeersManager.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>

struct RelayLivePaths
{
    // Sends a wrapped request (its "FN" and body) and returns the wrapped answer.
    using Relayed = std::function<VexoCore::DTO(const QString& fn, const VexoCore::DTO& body)>;

    QJsonObject rtp;  // "rtp" of "device_trGetSDPP2P"
    QJsonObject rtcp; // "rtcp"
    quint16 clientRtpPort = 0;
    quint16 serverRtpPort = 0; // where the server sends the view from

    // False, with the reason, when a step fails.
    bool punch(PeersManager& clientPeers, quint16 resolverPort, RelayRemoteClient& remote,
               const Relayed& relayed, const QString& streamKey, QString* why)
    {
        // One half of the pair: the local peer and the server's message describing its
        // counterpart. The array order matters, since the port choice and the results below take
        // index 0 as RTP and index 1 as RTCP.
        struct Side
        {
            QString type;
            VexoCore::SharedPointerEx<PeerBase> client;
            VexoCore::DTO serverPeer;
        };
        Side sides[2] = {{"rtp", {}, {}}, {"rtcp", {}, {}}};
        for (Side& side : sides)
        {
            // RTCP asks for the port right above RTP's: with RTP on 50000 it asks for 50001. This
            // reads sides[0].client, so RTP has to be resolved first; RTP itself passes 0, which
            // requests no particular port.
            const int localPort = side.type == "rtcp" ? sides[0].client->yourLocalPort() + 1 : 0;
            side.client = resolved(clientPeers, resolverPort, streamKey, side.type, localPort);
            if (side.client->socketConnectionMode() != SocketConnectionMode::GlobalAddressKnown)
                return fail(why, side.type + " peer not resolved");
        }
        for (Side& side : sides)
        {
            // The socket id sent here comes back in the server's push, and that is how pushFor
            // tells the RTP push from the RTCP one.
            const VexoCore::DTO opened =
                relayed("peersManager_trOpenPortOnRemote",
                        VexoCore::DTO{{"streamKey", streamKey},
                                      {"portType", side.type},
                                      {"yourSocketId", QString::fromStdString(side.client->socketId())},
                                      {"yourGlobalIp", side.client->yourGlobalIp().toString()},
                                      {"yourGlobalPort", int(side.client->yourGlobalPort())},
                                      {"yourLocalIp", side.client->yourLocalIp().toString()},
                                      {"yourLocalPort", int(side.client->yourLocalPort())}});
            // Compares with a JSON true, so a missing "RES" or the string "true" counts as a
            // failure too.
            if (opened.value("RES") != QJsonValue(true))
                return fail(why, side.type + " port not opened on the server");
        }
        // The spy has to exist before the first startHolePunching: RTP may connect while the loop
        // is still waiting for the RTCP push, and that signal would otherwise go uncounted.
        QSignalSpy connected(&clientPeers, &PeersManager::connectionEstablishedSignal);
        for (Side& side : sides)
        {
            side.serverPeer = pushFor(remote, side.client->socketId());
            if (side.serverPeer.isEmpty())
                return fail(why, "no server peer for " + side.type);
            const VexoCore::DTO& p = side.serverPeer;
            // The server's message is written from the client's point of view: "remote" there is
            // the server's own end, so the values go over without swapping. All four are set
            // before punching starts, as it needs a target.
            side.client->setRemoteGlobalIp(QHostAddress(p.value("remoteGlobalIp").toString()));
            side.client->setRemoteGlobalPort(quint16(p.value("remoteGlobalPort").toInt()));
            side.client->setRemoteLocalIp(QHostAddress(p.value("remoteLocalIp").toString()));
            side.client->setRemoteLocalPort(quint16(p.value("remoteLocalPort").toInt()));
            clientPeers.startHolePunching(QString::fromStdString(side.client->socketId()));
        }
        // Only the number of signals is checked, not which peer they belong to, so clientPeers
        // should have no other connection being made meanwhile.
        if (!QTest::qWaitFor([&] { return connected.count() >= 2; }, 15000))
            return fail(why, "hole punching did not complete");
        // Copied out now because the loop below gives up the peers these values are read from.
        rtp = addressObject(sides[0].client, sides[0].serverPeer);
        rtcp = addressObject(sides[1].client, sides[1].serverPeer);
        clientRtpPort = sides[0].client->yourLocalPort();
        serverRtpPort = quint16(sides[0].serverPeer.value("remoteLocalPort").toInt());
        for (Side& side : sides)
        {
            // The QPointer becomes null when the peer object is destroyed, so it can watch the
            // release without keeping the peer alive. The id is read before the reset, after which
            // client no longer points to the peer, and our own reference goes before the wait so
            // that it cannot hold the peer up.
            QPointer<PeerBase> gone(side.client.data());
            const QString id = QString::fromStdString(side.client->socketId());
            side.client.reset();
            clientPeers.deallocatePeer(id);
            if (!QTest::qWaitFor([&] { return gone.isNull(); }, 10000))
                return fail(why, "client peer not released");
        }
        return true;
    }

private:
    // Returns false so that a caller can store the reason and leave in one statement; a null why
    // is accepted and drops the text.
    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }

    // Allocates a peer, asks it to resolve its global address and waits up to 10 s. The peer is
    // returned even when that time runs out, so the caller has to check its connection mode.
    static VexoCore::SharedPointerEx<PeerBase> resolved(PeersManager& peers, quint16 resolverPort,
                                                        const QString& streamKey, const QString& portType,
                                                        int localPort)
    {
        QJsonObject init{{"udpResolverAddress", "127.0.0.1"},
                         {"udpResolverPort", resolverPort},
                         {"streamKey", streamKey},
                         {"portType", portType}};
        // Zero means no preference, and the key is then left out of the request altogether instead
        // of being sent as 0.
        if (localPort != 0)
            init.insert("yourLocalPort", localPort);
        const VexoCore::SharedPointerEx<PeerBase> peer = peers.peer(peers.allocatePeer(init));
        emit peer->resolveGlobalAddressSignal();
        QTest::qWaitFor(
            [&] { return peer->socketConnectionMode() == SocketConnectionMode::GlobalAddressKnown; }, 10000);
        return peer;
    }

    // The server's "peersManager_srSocketIsDescovered" for the client's
    // peer among everything the relay brought; empty after 15 s.
    static VexoCore::DTO pushFor(RelayRemoteClient& remote, const std::string& clientSocketId)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000)
        {
            // Each round scans the whole list again, so a push that came before this call, for
            // instance while the other side's was awaited, is still found.
            for (const VexoCore::DTO& envelope : remote.wire.messages())
            {
                const VexoCore::DTO inner(envelope.value("wrappedMessage").toObject());
                if (inner.value("FN").toString() == "peersManager_srSocketIsDescovered" &&
                    inner.value("yourSocketId").toString() == QString::fromStdString(clientSocketId))
                    return inner;
            }
            // The result is ignored; the call is here for its short wait, during which more
            // messages can come in.
            remote.wire.staysSilent(50);
        }
        return VexoCore::DTO();
    }

    // The client's half is read from the live peer, so this must run before the peer is released;
    // the server's half is copied unchanged from its push.
    static QJsonObject addressObject(const VexoCore::SharedPointerEx<PeerBase>& client,
                                     const VexoCore::DTO& serverPeer)
    {
        return QJsonObject{{"yourGlobalIp", client->yourGlobalIp().toString()},
                           {"yourGlobalPort", int(client->yourGlobalPort())},
                           {"yourLocalIp", client->yourLocalIp().toString()},
                           {"yourLocalPort", int(client->yourLocalPort())},
                           {"remoteGlobalIp", serverPeer.value("remoteGlobalIp")},
                           {"remoteGlobalPort", serverPeer.value("remoteGlobalPort")},
                           {"remoteLocalPort", serverPeer.value("remoteLocalPort")}};
    }
};

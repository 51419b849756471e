#pragma once
// Test helper: a TCP client that speaks the system's wire format over
// loopback (127.0.0.1 only). Blocking helpers with generous time-outs; use
// on one thread (the test's).
#include "vexoCore/DTO.h"
#include "vexoCore/serverNetwork/FrameReader.h"

#include <QList>
#include <QTcpSocket>
#include <functional>

class WireTestClient
{
public:
    WireTestClient();
    ~WireTestClient();

    bool connectTo(quint16 port, int timeoutMs = 10000);
    // The hash of the seeded users' empty password.
    static QString emptyPwdHash();
    // Connects (unless connected) and signs in; true when "auth_saAuth" with
    // RES true came back.
    bool signIn(quint16 port, const QString& sign, const QString& sid = emptyPwdHash());
    void disconnect();
    bool isConnected() const;
    QTcpSocket& socket() { return m_socket; }

    // Writes the bytes as they are (and waits until they are written).
    void sendRaw(const QByteArray& bytes);
    void send(const VexoCore::DTO& message);
    void send(const QList<VexoCore::DTO>& messages);

    // Texts of the frames received so far that decode (one JSON array each).
    QList<QByteArray> frameTexts();
    // Every message received so far, in order.
    QList<VexoCore::DTO> messages();
    // Waits until a message whose "FN" is fn arrives (after those already taken).
    bool waitForFn(const QString& fn, VexoCore::DTO* out = nullptr, int timeoutMs = 15000);
    // Sends body with "FN" = fn and returns the answer ("_tr" becomes "_sa");
    // without one within timeoutMs, an answer whose "RES" names the request
    // (not true).
    VexoCore::DTO ask(const QString& fn, VexoCore::DTO body = VexoCore::DTO(), int timeoutMs = 15000);
    // Takes over the connected socket fd (from NetNamespace::connectFrom),
    // sends the sign-in and waits up to 30 s for its answer: the answer's
    // "FN", with " taken" when RES is true ("no connection", "no answer");
    // *tookMs how long the answer took.
    QString signInOnSocket(int fd, const QString& sign, const QString& password, qint64* tookMs);
    bool waitForMessage(const std::function<bool(const VexoCore::DTO&)>& match, VexoCore::DTO* out = nullptr,
                        int timeoutMs = 15000);
    // Waits until the server closes the connection.
    bool waitForDisconnected(int timeoutMs = 15000);
    // Reads for the given time and tells whether nothing new arrived.
    bool staysSilent(int ms);
    // Instead of a quiet period: sends a marker request (answered whatever its
    // result) and waits for its answer. The server handles a connection's
    // requests in order, in the connection's thread, and writes what a request
    // sends before it reads the next one: by the marker's answer, every message
    // the earlier requests of this connection caused has arrived (for pushes
    // caused on another connection, pass a marker on that one first). True when
    // the answer came and no message that arrived since the call before it
    // matches `unwanted` (any message when none is given). The marker's answer
    // is taken out of messages(). timeoutMs bounds the wait for the marker's
    // answer, which comes after every earlier request's (some are slow).
    bool quietUntilMarker(const std::function<bool(const VexoCore::DTO&)>& unwanted = {},
                          const QString& markerFn = QStringLiteral("device_trGetList"),
                          int timeoutMs = 15000);
    // The same for a server that does not serve requests (a bare transport
    // stack): sendMarker makes it send this connection a message whose "FN"
    // is markerFn after the messages in question (e.g. handed to the
    // connection from the thread that sent those).
    bool quietUntilPushedMarker(const std::function<void()>& sendMarker, const QString& markerFn,
                                const std::function<bool(const VexoCore::DTO&)>& unwanted = {});
    // Only the marker's wait: what the earlier requests of this connection
    // caused has arrived (and the server is done with them).
    bool catchUp(int timeoutMs = 15000)
    {
        return quietUntilMarker([](const VexoCore::DTO&) { return false; },
                                QStringLiteral("device_trGetList"), timeoutMs);
    }
    // Drops what was received so far.
    void clearReceived();
    // While waiting, run the thread's event loop instead of blocking on the
    // socket: for peers served by this same thread (the fake relay server).
    void setServeEventsWhileWaiting(bool on) { m_serveEvents = on; }

private:
    void pump(int ms);
    // Waits for the first message from index `from` on that isMarker
    // matches, takes it out and tells whether none before it was unwanted.
    bool quietBefore(int from, const std::function<bool(const VexoCore::DTO&)>& isMarker,
                     const std::function<bool(const VexoCore::DTO&)>& unwanted, int timeoutMs = 15000);

    QTcpSocket m_socket;
    VexoCore::FrameReader m_reader;
    QList<QByteArray> m_frames;
    QList<VexoCore::DTO> m_messages;
    int m_taken = 0;
    bool m_serveEvents = false;
};

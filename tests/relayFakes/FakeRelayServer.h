#pragma once
// Test fake of the relay server: a TCP server on 127.0.0.1 (any free port)
// that speaks the system's framing (qCompress level 9 + "#ENDMSG", one JSON
// array per frame). It records every frame and message, can write messages,
// raw bytes or drop its clients, and optionally acts as a small relay: signs
// clients in ("auth_trAuth"/"auth_trSignup") and forwards "tcpRelay_trRequest"
// to the client signed in under "remoteSign" as "tcpRelay_srRequest". As a
// relay it can withhold pongs, answer sign-ins with "RES" false, or answer
// "auth_saFailed" to signs it does not know (neither handed out at a
// sign-up nor added).
// Thread: lives in the thread that creates it (normally the test's thread,
// whose event loop runs during QSignalSpy::wait / QTRY_*). Owned by the test.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class FakeRelayServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeRelayServer(QObject* parent = nullptr);
    ~FakeRelayServer() override;

    bool listen();
    quint16 port() const;
    void close();

    // Frame of one JSON array text as the system writes it.
    static QByteArray frame(const QJsonArray& messages);
    static QByteArray frame(const QJsonObject& message);
    // A relayed request's envelope as the relay hands it on: from the
    // sender's relay sign, with the hash of the key it was sent with.
    static QJsonObject envelope(const QString& senderSign, const QString& key, const QJsonObject& request);

    // Writes to the newest client (or the one at index).
    void send(const QJsonObject& message, int client = -1);
    void sendArray(const QJsonArray& messages, int client = -1);
    void writeRaw(const QByteArray& bytes, int client = -1);
    // Bytes written to the client (index as for send) that wait to be sent.
    qint64 bytesToWrite(int client = -1) const;
    // Bytes written to the client (index as for send) that it has not read
    // yet: those still held here, those in this end's send queue and those
    // waiting in its end's receive queue (both ends are on this machine).
    qint64 unreadBy(int client = -1) const;
    void dropClients();
    // Drops one client (index as for send); the others stay.
    void dropClient(int client);
    // Index of the client signed in under sign, -1 for none.
    int indexOfSign(const QString& sign) const;

    // Answer "userSession_trPing" with "userSession_saPing" (on by default).
    void setAnswerPings(bool on) { m_answerPings = on; }
    void setActAsRelay(bool on) { m_actAsRelay = on; }
    // "RES" of an accepted sign-in (true by default); a false one signs nobody in.
    void setSignInResult(bool res) { m_signInResult = res; }
    // Answer "auth_saFailed" to a sign-in with a sign this relay does not know.
    void setRefuseUnknownSigns(bool on) { m_refuseUnknownSigns = on; }
    void addKnownSign(const QString& sign) { m_knownSigns.append(sign); }
    // The signs handed out at sign-ups, in order.
    QStringList signedUp() const { return m_signedUp; }

    int clientCount() const { return m_clients.size(); }
    int acceptedCount() const { return m_accepted; }
    QList<QJsonObject> messages() const { return m_messages; }
    QList<QJsonObject> messagesWithFn(const QString& fn) const;
    // Payloads of the frames received, as sent (compressed), without "#ENDMSG".
    QList<QByteArray> frames() const { return m_frames; }
    QByteArray rawReceived() const { return m_raw; }
    void clearReceived();

signals:
    void clientConnected();
    void clientDisconnected();
    void messageReceived(QJsonObject message);

private:
    struct Client
    {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        QString sign;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(Client& client, const QJsonObject& message);
    QTcpSocket* clientSocket(int index) const;

    QTcpServer m_server;
    QList<Client> m_clients;
    QList<QJsonObject> m_messages;
    QList<QByteArray> m_frames;
    QByteArray m_raw;
    int m_accepted = 0;
    int m_signups = 0;
    bool m_answerPings = true;
    bool m_actAsRelay = false;
    bool m_signInResult = true;
    bool m_refuseUnknownSigns = false;
    QStringList m_knownSigns;
    QStringList m_signedUp;
};

/*
 * Drives one socket synchronously: the receiving methods go through pump, which feeds the socket's
 * bytes to the frame reader and appends decoded texts to m_frames and parsed messages to
 * m_messages. m_taken is the index of the first message waitForMessage has not yet looked at, so
 * waits consume messages in order while messages() still returns them. The quiet checks send a
 * marker and judge what arrived before its answer, without moving m_taken forward.
 */
#include "WireTestClient.h"

#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QThread>

using VexoCore::WireFrame;

WireTestClient::WireTestClient() = default;

WireTestClient::~WireTestClient()
{
    disconnect();
}

bool WireTestClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(timeoutMs);
}

void WireTestClient::disconnect()
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
    {
        m_socket.disconnectFromHost();
        // Reached only when closing did not finish at once, for example with bytes still to write;
        // after 3 s the abort below drops the rest.
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            m_socket.waitForDisconnected(3000);
    }
    m_socket.abort();
}

bool WireTestClient::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void WireTestClient::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
    // Ends early when a 10 s wait fails. Nothing is returned, so a caller notices that only by the
    // missing answer.
    while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(10000))
    {
    }
}

void WireTestClient::send(const VexoCore::DTO& message)
{
    sendRaw(WireFrame::encode(WireFrame::arrayText(message)));
}

void WireTestClient::send(const QList<VexoCore::DTO>& messages)
{
    QList<SpDto> list;
    for (const auto& m : messages)
        list.append(VexoCore::DTO::makeShared(m));
    sendRaw(WireFrame::encode(WireFrame::arrayText(list)));
}

void WireTestClient::pump(int ms)
{
    // A blocking socket wait does not run this thread's event loop, so a peer living in the same
    // thread could never answer. Events are processed at least once, even with ms 0.
    if (m_serveEvents)
    {
        QDeadlineTimer deadline(ms);
        QCoreApplication::processEvents();
        while (m_socket.bytesAvailable() == 0 && !deadline.hasExpired())
        {
            QThread::msleep(2);
            QCoreApplication::processEvents();
        }
    }
    else if (m_socket.bytesAvailable() == 0)
    {
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.waitForReadyRead(ms);
        else if (ms > 0)
            QThread::msleep(ulong(qMin(ms, 20)));
    }
    m_reader.append(m_socket.readAll());
    QByteArray payload;
    // One read can bring several frames, so the reader is asked until it has none left.
    for (;;)
    {
        const auto next = m_reader.next(payload);
        if (next == VexoCore::FrameReader::Next::None)
            break;
        if (next == VexoCore::FrameReader::Next::EmptyFrame)
            continue;
        QByteArray text;
        QString error;
        if (!WireFrame::decodePayload(payload, true, WireFrame::ReceiveLimitAfterAuth, text, error))
            continue;
        // The text is kept even when it is not a message array; such a frame shows in frameTexts()
        // but not in messages().
        m_frames.append(text);
        QList<VexoCore::DTO> parsed;
        QJsonObject object;
        if (WireFrame::parseMessages(text, parsed, object, error) == WireFrame::Parsed::Array)
            m_messages.append(parsed);
    }
}

QList<QByteArray> WireTestClient::frameTexts()
{
    pump(0);
    return m_frames;
}

QList<VexoCore::DTO> WireTestClient::messages()
{
    pump(0);
    return m_messages;
}

bool WireTestClient::waitForFn(const QString& fn, VexoCore::DTO* out, int timeoutMs)
{
    return waitForMessage([&fn](const VexoCore::DTO& m) { return m.value("FN").toString() == fn; }, out,
                          timeoutMs);
}

// Waiting starts at m_taken, so an earlier answer with the same name that no wait has passed yet
// would be returned first. "device_trGetList" waits for "device_saGetList". On a time-out "RES"
// holds a text, which toBool() reads as false.
VexoCore::DTO WireTestClient::ask(const QString& fn, VexoCore::DTO body, int timeoutMs)
{
    body.insert("FN", fn);
    send(body);
    VexoCore::DTO answer;
    QString sa = fn;
    sa.replace("_tr", "_sa");
    if (!waitForFn(sa, &answer, timeoutMs))
        answer.insert("RES", QString("no answer to %1").arg(fn));
    return answer;
}

bool WireTestClient::waitForMessage(const std::function<bool(const VexoCore::DTO&)>& match,
                                    VexoCore::DTO* out, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;)
    {
        // Reading and scanning come before the deadline check, so a message that is already there
        // is found even with a time-out of 0 or after the peer closed.
        pump(0);
        while (m_taken < m_messages.size())
        {
            // The index moves on whether or not the message matches: messages passed over here are
            // not offered to later waits.
            const VexoCore::DTO& m = m_messages.at(m_taken++);
            if (match(m))
            {
                if (out)
                    *out = m;
                return true;
            }
        }
        if (deadline.hasExpired() || m_socket.state() == QAbstractSocket::UnconnectedState)
            return false;
        pump(50);
    }
}

bool WireTestClient::waitForDisconnected(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() != QAbstractSocket::UnconnectedState)
    {
        if (deadline.hasExpired())
            return false;
        // Pumping instead of only watching the state keeps the messages the server sends before it
        // closes.
        pump(50);
    }
    return true;
}

bool WireTestClient::staysSilent(int ms)
{
    // Counted without reading first, so bytes already waiting in the socket count as new. Only
    // parsed messages count, not other frames.
    const int before = m_messages.size();
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        pump(20);
    return m_messages.size() == before;
}

bool WireTestClient::quietUntilMarker(const std::function<bool(const VexoCore::DTO&)>& unwanted,
                                      const QString& markerFn, int timeoutMs)
{
    const int before = m_messages.size();
    // The answer must carry this tag in "_receiver", so an answer to an ordinary request of the
    // same name is not taken for the marker's.
    const QString tag = QStringLiteral("quiet-marker-%1").arg(before);
    send(VexoCore::DTO{{"FN", markerFn}, {"_receiver", tag}});
    QString answerFn = markerFn;
    answerFn.replace("_tr", "_sa");
    return quietBefore(
        before,
        [&](const VexoCore::DTO& m)
        { return m.value("FN").toString() == answerFn && m.value("_receiver").toString() == tag; },
        unwanted, timeoutMs);
}

// The marker is known by its "FN" alone, so none of the messages in question may use that name:
// the first one would end the check.
bool WireTestClient::quietUntilPushedMarker(const std::function<void()>& sendMarker, const QString& markerFn,
                                            const std::function<bool(const VexoCore::DTO&)>& unwanted)
{
    const int before = m_messages.size();
    sendMarker();
    return quietBefore(
        before, [&](const VexoCore::DTO& m) { return m.value("FN").toString() == markerFn; }, unwanted);
}

bool WireTestClient::quietBefore(int from, const std::function<bool(const VexoCore::DTO&)>& isMarker,
                                 const std::function<bool(const VexoCore::DTO&)>& unwanted, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;)
    {
        pump(0);
        for (int i = from; i < m_messages.size(); ++i)
        {
            if (!isMarker(m_messages.at(i)))
                continue;
            bool quiet = true;
            // With from 4 and the marker at 6, messages 4 and 5 are judged; anything after the
            // marker is not.
            for (int j = from; j < i; ++j)
                if (!unwanted || unwanted(m_messages.at(j)))
                    quiet = false;
            m_messages.removeAt(i);
            // Keeps the index inside the shortened list; past the end it would make waitForMessage
            // skip the next arrival.
            m_taken = qMin(m_taken, m_messages.size());
            return quiet;
        }
        // No marker in time counts as not quiet, since nothing is proven then.
        if (deadline.hasExpired() || m_socket.state() == QAbstractSocket::UnconnectedState)
            return false;
        pump(50);
    }
}

void WireTestClient::clearReceived()
{
    // Reads first, so that what already reached the socket is dropped too instead of turning up in
    // the next wait.
    pump(0);
    m_frames.clear();
    m_messages.clear();
    m_taken = 0;
}

QString WireTestClient::emptyPwdHash()
{
    return VexoCore::Utils::getPwdHash(QString());
}

bool WireTestClient::signIn(quint16 port, const QString& sign, const QString& sid)
{
    // An open connection is reused, and port is then ignored.
    if (!isConnected() && !connectTo(port))
        return false;
    send(VexoCore::DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", sid}});
    VexoCore::DTO answer;
    return waitForFn("auth_saAuth", &answer) && answer.value("RES").toBool();
}

QString WireTestClient::signInOnSocket(int fd, const QString& sign, const QString& password, qint64* tookMs)
{
    QElapsedTimer took;
    took.start();
    if (fd < 0 || !m_socket.setSocketDescriptor(fd))
        return "no connection";
    send(
        VexoCore::DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", VexoCore::Utils::getPwdHash(password)}});
    VexoCore::DTO answer;
    // Matching the prefix lets any sign-in answer end the wait, and its name then goes into the
    // result.
    const bool answered =
        waitForMessage([](const VexoCore::DTO& m) { return m.value("FN").toString().startsWith("auth_sa"); },
                       &answer, 30000);
    *tookMs = took.elapsed();
    if (!answered)
        return "no answer";
    return answer.value("FN").toString() + (answer.value("RES") == QJsonValue(true) ? " taken" : "");
}

#include "vexoClientController/network/ClientNetworkSimple.h"

#include "vexoClientController/network/HandleReceivedMessagesBase.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/PeerLogBudget.h"
#include "vexoCore/serverNetwork/WireFrame.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <sys/ioctl.h>

namespace ClientBase
{
namespace
{
QVariant settingValue(const QString& key)
{
    // A program without a settings file reads every key as missing.
    const auto& settings = SpSingleton<VexoCore::SettingsSimple>::handle();
    if (settings.isNull())
        return QVariant();
    return settings->value(key, QVariant());
}

// The message text with every secret value masked, for the log (cut after
// the wire format's log text length).
QString maskedArrayText(const QByteArray& text)
{
    QList<VexoCore::DTO> messages;
    QJsonObject object;
    QString error;
    switch (VexoCore::WireFrame::parseMessages(text, messages, object, error))
    {
    case VexoCore::WireFrame::Parsed::Array:
        return VexoCore::WireFrame::logText(messages, text.size());
    case VexoCore::WireFrame::Parsed::NotArray:
        return object.isEmpty() ? QString("<%1 bytes, not an array>").arg(text.size())
                                : VexoCore::WireFrame::logText(object, text.size());
    default:
        return QString("<%1 bytes, not JSON>").arg(text.size());
    }
}
} // namespace

std::atomic<quint64> ClientNetworkSimple::s_amountTransmitted{0};
std::atomic<quint64> ClientNetworkSimple::s_amountReceived{0};

ClientNetworkSimple::ClientNetworkSimple()
{
    qRegisterMetaType<SpDto>("SpDto");
    qRegisterMetaType<QList<SpDto>>("QList<SpDto>");
}

ClientNetworkSimple::~ClientNetworkSimple()
{
    quitAndWait();
}

void ClientNetworkSimple::run()
{
    try
    {
        connect(this, qOverload<SpDto, bool, bool>(&ClientNetworkSimple::sendMessageSignal), this,
                qOverload<SpDto, bool, bool>(&ClientNetworkSimple::sendMessageSlot));
        connect(this, qOverload<SpDto, bool, bool, QVariant>(&ClientNetworkSimple::sendMessageSignal), this,
                &ClientNetworkSimple::sendMessageToRemoteSlot);
        connect(this, &ClientNetworkSimple::sendListMessages, this,
                &ClientNetworkSimple::sendListMessagesSlot);
        const VexoCore::SharedPointerEx<HandleReceivedMessagesBase> handler(handleReceivedMessages());
        connect(this, &ClientNetworkSimple::messageReceived, handler.data(),
                &HandleReceivedMessagesBase::onMessageReceived);
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::exception(logName(), VEXO_LOCATION, e);
        return;
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION);
        return;
    }
    ClientNetworkBase::run();
    m_clock.start();
    if (!m_socket.isNull())
    {
        connect(m_socket.data(), &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error)
                { emit connectionError(static_cast<int>(error)); });
        // With slices, frames wait in the receive buffer (bounded by its
        // cap); the socket itself holds no more than a read ahead of it.
        if (m_frameSliceMs > 0)
            m_socket->setReadBufferSize(SocketReadAhead);
    }
}

void ClientNetworkSimple::setHandleReceivedMessages(const QSharedPointer<HandleReceivedMessagesBase>& handler)
{
    m_handleReceivedMessages = handler;
    if (handler)
        handler->moveToThread(this);
}

QSharedPointer<HandleReceivedMessagesBase> ClientNetworkSimple::handleReceivedMessages() const
{
    return m_handleReceivedMessages;
}

void ClientNetworkSimple::onSocketConnected()
{
    try
    {
        ClientNetworkBase::onSocketConnected();
        m_arrivals.clear();
        const qint64 connection = amountConnected();
        const QString action = defaultActionAfterConnected();
        if (action == QLatin1String("fireTrAuth"))
            emit fireTrAuth(connection);
        else if (action == QLatin1String("fireTrSignUp"))
            emit fireTrSignUp(connection);
        emit connectionState(true);
        slotStartPingTimer();
    }
    VEXO_CATCH_ALL(logName())
}

void ClientNetworkSimple::onSocketDisconnected()
{
    try
    {
        // After a relay loss requests go unwrapped until the next relay login.
        if (m_isP2P)
            m_isWrapMessageForP2P = false;
        // Frames of the lost connection left waiting are not handled.
        m_readBuffer.clear();
        m_arrivals.clear();
        ClientNetworkBase::onSocketDisconnected();
    }
    VEXO_CATCH_ALL(logName())
}

void ClientNetworkSimple::onSocketReadyRead()
{
    try
    {
        readFromSocket();
        // Emitted by a read within a slice: its frames wait for their turn.
        if (!m_handling)
            handleBuffered();
    }
    VEXO_CATCH_ALL(logName())
}

int ClientNetworkSimple::systemQueued() const
{
    int queued = 0;
    const qintptr fd = m_socket.isNull() ? -1 : m_socket->socketDescriptor();
    if (fd < 0 || ::ioctl(int(fd), FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

void ClientNetworkSimple::readWithinSlice()
{
    // The socket takes what the system holds for it now, not only when the
    // event loop next looks: a link that reads only between slices keeps
    // the sender's bytes waiting beyond its sight, however fast it drops.
    // A few reads at most: each takes up to the socket's read ahead.
    for (int i = 0; i < 16; ++i)
    {
        if (m_socket.isNull() || m_socket->state() != QAbstractSocket::ConnectedState ||
            systemQueued() <= 0 || m_readBuffer.pending() >= m_receiveBufferCap)
            return;
        m_socket->waitForReadyRead(0);
        readFromSocket();
    }
}

bool ClientNetworkSimple::nothingWaitsBehind()
{
    return m_readBuffer.pending() == 0 && (m_socket.isNull() || m_socket->bytesAvailable() == 0) &&
           systemQueued() == 0;
}

void ClientNetworkSimple::readAhead()
{
    if (m_frameSliceMs <= 0 || m_handling)
        return;
    try
    {
        m_handling = true;
        struct Handling
        {
            bool& flag;
            ~Handling() { flag = false; }
        } handling{m_handling};
        readWithinSlice();
        readFromSocket();
    }
    VEXO_CATCH_ALL(logName())
    postDrain();
}

void ClientNetworkSimple::readFromSocket()
{
    if (m_socket.isNull())
        return;
    if (m_frameSliceMs <= 0 || m_readBuffer.pending() < m_receiveBufferCap)
    {
        const QByteArray bytes = m_socket->readAll();
        if (!bytes.isEmpty())
            m_readBuffer.append(bytes);
    }
    if (m_frameSliceMs <= 0)
        return;
    // A byte has waited since the link first saw it there: read, held by
    // the socket, or still in the system's queue for the socket (which a
    // read does not empty when the link reads slower than the bytes come).
    const qint64 seen = m_readBuffer.appended() + m_socket->bytesAvailable() + systemQueued();
    if (!m_arrivals.empty() && seen <= m_arrivals.back().first)
        return;
    if (int(m_arrivals.size()) < MaxArrivals)
        m_arrivals.emplace_back(seen, m_clock.elapsed());
    else
        m_arrivals.back().first = seen;
}

qint64 ClientNetworkSimple::waitedFor(qint64 end)
{
    while (!m_arrivals.empty() && m_arrivals.front().first < end)
        m_arrivals.pop_front();
    return m_arrivals.empty() ? 0 : m_clock.elapsed() - m_arrivals.front().second;
}

void ClientNetworkSimple::postDrain()
{
    if (m_drainPosted)
        return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            m_drainPosted = false;
            try
            {
                readFromSocket();
                handleBuffered();
            }
            VEXO_CATCH_ALL(logName())
        },
        Qt::QueuedConnection);
}

void ClientNetworkSimple::handleBuffered()
{
    QElapsedTimer slice;
    slice.start();
    QByteArray frame;
    m_handling = true;
    struct Handling
    {
        bool& flag;
        ~Handling() { flag = false; }
    } handling{m_handling};
    for (;;)
    {
        if (m_frameSliceMs > 0)
            readWithinSlice();
        // The slice is over: what has waited meanwhile (a turn of requests,
        // a timer, the socket) comes first.
        if (m_frameSliceMs > 0 && slice.elapsed() >= m_frameSliceMs)
        {
            postDrain();
            return;
        }
        const VexoCore::FrameReader::Next next = m_readBuffer.next(frame);
        if (next == VexoCore::FrameReader::Next::None)
            break;
        // An empty frame (terminator at the front) is skipped.
        if (next == VexoCore::FrameReader::Next::Frame)
        {
            ++m_framesReceived;
            // A frame that has waited (a large one coming slowly) with
            // nothing behind it holds nobody up.
            const qint64 waited = m_frameSliceMs > 0 ? waitedFor(m_readBuffer.taken()) : 0;
            QElapsedTimer used;
            used.start();
            handleFrame(frame, waited > 0 && nothingWaitsBehind() ? 0 : waited);
            if (m_frameSliceMs > 0)
            {
                frameHandled(used.nsecsElapsed() / 1000);
                if (sliceYields())
                {
                    postDrain();
                    return;
                }
            }
        }
    }
    if (m_readBuffer.pending() > m_receiveBufferCap)
    {
        VexoCore::Log::warn(logName(), QString("%1. Receive buffer passed %2 bytes without a frame end; "
                                               "the connection is dropped")
                                           .arg(VEXO_LOCATION)
                                           .arg(m_receiveBufferCap.load()));
        m_readBuffer.clear();
        m_arrivals.clear();
        m_socket->abort();
        return;
    }
    // Bytes left with the socket while the buffer was full.
    if (m_frameSliceMs > 0 && !m_socket.isNull() && m_socket->bytesAvailable() > 0)
        postDrain();
}

void ClientNetworkSimple::handleFrame(const QByteArray& frame, qint64 waitedMs)
{
    // The text's buffer is kept for the next frame (not when this frame's
    // handling reads another one meanwhile, nor past KeptFrameText).
    QByteArray text;
    text.swap(m_frameText);
    struct KeepBuffer
    {
        QByteArray& text;
        QByteArray& kept;
        ~KeepBuffer()
        {
            if (text.capacity() <= KeptFrameText && kept.capacity() < text.capacity())
                kept.swap(text);
        }
    } keepBuffer{text, m_frameText};
    // A payload that does not decode (damaged, or claiming more than the
    // receive cap) reads as the empty text and fails to parse below.
    QString decodeError;
    auto verdict = VexoCore::JsonShape::Verdict::Within;
    const int maxText = std::min(m_receiveBufferCap.load(), m_maxFrameText);
    // A frame within the bound of its text may still cost far more to
    // inflate and look through than to carry: small frames as well as
    // large, or a flood of them costs the reader many times what it costs
    // the sender.
    const qint64 declared = m_compress ? VexoCore::WireFrame::declaredLength(frame) : -1;
    if (m_inflationRatio > 0 && declared <= maxText && declared > qint64(m_inflationRatio) * frame.size())
    {
        logRefusedFrame(QString("it would unpack into %1 bytes, more than %2 times its %3 bytes")
                            .arg(declared)
                            .arg(m_inflationRatio)
                            .arg(frame.size()));
        return;
    }
    if (m_frameSliceMs > 0 && droppedUnread(frame, waitedMs))
        return;
    const VexoCore::JsonShape::Bounds none;
    if (!VexoCore::WireFrame::decodePayload(frame, m_compress, maxText, text, decodeError,
                                            m_frameBoundsAfterTake ? none : m_frameBounds, &verdict))
    {
        text.clear();
        // Past the bound of one frame's text (not damaged, not past the cap).
        if (maxText < m_receiveBufferCap && VexoCore::WireFrame::declaredLength(frame) > maxText)
        {
            logRefusedFrame(decodeError);
            return;
        }
    }
    if (verdict != VexoCore::JsonShape::Verdict::Within)
    {
        logRefusedFrame(decodeError);
        return;
    }
    if (!text.isEmpty() && takenBeforeParse(text))
        return;
    if (m_frameBoundsAfterTake)
    {
        VexoCore::JsonShape shape(m_frameBounds);
        if (shape.feed(text.constData(), text.size()) != VexoCore::JsonShape::Verdict::Within)
        {
            logRefusedFrame(VexoCore::JsonShape::describe(shape.verdict(), m_frameBounds));
            return;
        }
    }
    // Parsed once: the log line is made from the same messages.
    const QJsonDocument doc = VexoCore::JsonText::parse(text);
    if (!doc.isArray())
    {
        logReceivedMessage(text);
        if (doc.isNull())
            VexoCore::Log::warn(logName(),
                                QString("%1. Failed to parse incoming message to json. Message: '%2'")
                                    .arg(VEXO_LOCATION, maskedArrayText(text)));
        else
            VexoCore::Log::warn(logName(), QString("%1. Incoming message is't array").arg(VEXO_LOCATION));
        return;
    }
    const QJsonArray array = doc.array();
    QList<SpDto> messages;
    messages.reserve(array.size());
    for (const QJsonValue& value : array)
        messages.append(std::make_shared<VexoCore::DTO>(value.toObject()));
    logReceivedMessages(messages, text);
    for (int i = 0; i < array.size(); ++i)
    {
        if (!array.at(i).isObject())
        {
            VexoCore::Log::warn(logName(),
                                QString("%1. At least 1 item in json array is't object").arg(VEXO_LOCATION));
            continue;
        }
        emit messageReceived(messages.at(i));
    }
}

void ClientNetworkSimple::logRefusedFrame(const QString& why)
{
    if (!m_refusedFramesLog)
        m_refusedFramesLog = std::make_unique<VexoCore::PeerLogBudget>(
            VexoCore::PeerLogBudget::DefaultBytesPerAddress, VexoCore::PeerLogBudget::DefaultBytesPerServer);
    const QString leftOut = m_refusedFramesLog->summary();
    if (!leftOut.isEmpty())
        VexoCore::Log::warn(logName(), leftOut);
    const QString peer = m_socket.isNull() ? QString() : m_socket->peerAddress().toString();
    const QString line = QString("%1. Received frame refused whole, the connection stays: %2 (peer %3)")
                             .arg(VEXO_LOCATION, why, peer);
    if (m_refusedFramesLog->take(peer, line, VexoCore::PeerLogBudget::Kind::Outcome))
        VexoCore::Log::warn(logName(), line);
}

void ClientNetworkSimple::logReceivedMessage(const QByteArray& text)
{
    const quint64 count = ++s_amountReceived;
    if (!VexoCore::Log::enabled(logName(), spdlog::level::info))
        return;
    writeReceiveLine(count, maskedArrayText(text), text);
}

void ClientNetworkSimple::logReceivedMessages(const QList<SpDto>& messages, const QByteArray& text)
{
    const quint64 count = ++s_amountReceived;
    if (!VexoCore::Log::enabled(logName(), spdlog::level::info) || !receiveLineWanted(messages))
        return;
    writeReceiveLine(count, VexoCore::WireFrame::logText(messages, text.size()), text);
}

void ClientNetworkSimple::logReceivedText(const QString& shown, const QByteArray& text)
{
    const quint64 count = ++s_amountReceived;
    if (VexoCore::Log::enabled(logName(), spdlog::level::info))
        writeReceiveLine(count, shown, text);
}

void ClientNetworkSimple::writeReceiveLine(quint64 count, const QString& shown, const QByteArray& text)
{
    // The text's length in UTF-16 units, counted without converting it.
    qint64 units = 0;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? (byte >= 0xF0 ? 2 : 1) : 0;
    }
    const quint16 port = m_socket.isNull() ? 0 : m_socket->peerPort();
    // One multi-argument call: a message holding "%4" is never taken for a marker.
    VexoCore::Log::info(
        logName(), QString("RECEIVE '%1' PORT='%2' message: '%3'. SZ: '%4'. \nSize compressed:")
                       .arg(QString::number(count), QString::number(port), shown, QString::number(units)));
}

void ClientNetworkSimple::sendMessageSlot(SpDto dto, bool blockTrhead, bool isWrapMessageForP2P)
{
    sendOne(dto, blockTrhead, isWrapMessageForP2P, remoteSign());
}

void ClientNetworkSimple::sendMessageToRemoteSlot(SpDto dto, bool blockTrhead, bool isWrapMessageForP2P,
                                                  QVariant remoteSign)
{
    sendOne(dto, blockTrhead, isWrapMessageForP2P, remoteSign);
}

VexoCore::DTO ClientNetworkSimple::wrapForRelay(const VexoCore::DTO& message,
                                                const QVariant& remoteSign) const
{
    VexoCore::DTO inner(message);
    inner.insert("sign", QJsonValue::fromVariant(settingValue("server/user")));
    inner.insert("pwd", QJsonValue::fromVariant(settingValue("server/pwd")));
    VexoCore::DTO envelope;
    envelope.insert("FN", "tcpRelay_trRequest");
    envelope.insert("remoteSign", QJsonValue::fromVariant(remoteSign));
    envelope.insert("key", VexoCore::Utils::getPwdHash(settingValue("p2pServer/key").toString()));
    envelope.insert("wrappedMessage", static_cast<const QJsonObject&>(inner));
    return envelope;
}

void ClientNetworkSimple::sendOne(const SpDto& dto, bool blockThread, bool wrap, const QVariant& remoteSign)
{
    if (!dto)
        return;
    // Asked only when the line would be written: a budget counts what it lets in.
    const bool line =
        !wrap || !VexoCore::Log::enabled(logName(), spdlog::level::info) || sendLineWanted(remoteSign);
    writeMessage(VexoCore::WireFrame::arrayText(wrap ? wrapForRelay(*dto, remoteSign) : *dto), blockThread,
                 line);
}

void ClientNetworkSimple::sendListMessagesSlot(QList<SpDto> lstDto, bool blockThread)
{
    lstDto.removeAll(SpDto());
    writeMessage(VexoCore::WireFrame::arrayText(lstDto), blockThread);
}

void ClientNetworkSimple::writeMessage(const QByteArray& message, bool blockThread, bool logLine)
{
    if (message.isEmpty() || m_socket.isNull() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray frame = VexoCore::WireFrame::encode(message, m_compress, &m_deflater);
    const qint64 written = writeToSocket(frame, blockThread);
    if (written == -1)
        return;
    const quint64 count = ++s_amountTransmitted;
    if (!logLine || !VexoCore::Log::enabled(logName(), spdlog::level::info))
        return;
    // The text has no %3, %5 or %6; one multi-argument call fills the rest.
    VexoCore::Log::info(logName(),
                        QString("SEND '%1' mes. '%2'. SZ:'%4'..\nSize compressed:%7 decompressed:%8")
                            .arg(QString::number(count), maskedArrayText(message), QString::number(written),
                                 QString::number(frame.size()), QString::number(message.size())));
}

QVariant ClientNetworkSimple::remoteSign() const
{
    QMutexLocker lock(&m_remoteSignMutex);
    return m_remoteSign;
}

void ClientNetworkSimple::setIsAdmin(const bool& value)
{
    if (m_isAdmin.exchange(value) != value)
        emit isAdminChanged(value);
}

void ClientNetworkSimple::setIsP2P(const bool& value)
{
    if (m_isP2P.exchange(value) != value)
        emit isP2PChanged(value);
}

void ClientNetworkSimple::setIsWrapMessageForP2P(bool value)
{
    if (m_isWrapMessageForP2P.exchange(value) != value)
        emit isWrapMessageForP2PChanged(value ? 1 : 0);
}

void ClientNetworkSimple::setAmountAuthorizedConnections(qint64 value)
{
    if (m_amountAuthorizedConnections.exchange(value) != value)
        emit amountAuthorizedConnectionsChanged(value);
}

void ClientNetworkSimple::setRemoteSign(const QVariant& value)
{
    {
        QMutexLocker lock(&m_remoteSignMutex);
        if (m_remoteSign == value)
            return;
        m_remoteSign = value;
    }
    emit remoteSignChanged(value);
}

void ClientNetworkSimple::setSign(const QVariant& value)
{
    QMutexLocker lock(&m_signMutex);
    m_sign = value;
}

QVariant ClientNetworkSimple::sign() const
{
    QMutexLocker lock(&m_signMutex);
    return m_sign;
}

void ClientNetworkSimple::setPwd(const QVariant& value)
{
    QMutexLocker lock(&m_pwdMutex);
    m_pwd = value;
}

void ClientNetworkSimple::setDefaultActionAfterConnected(const QString& value)
{
    std::lock_guard<std::mutex> lock(m_defaultActionMutex);
    m_defaultActionAfterConnected = value;
}

QString ClientNetworkSimple::defaultActionAfterConnected() const
{
    std::lock_guard<std::mutex> lock(m_defaultActionMutex);
    return m_defaultActionAfterConnected;
}
} // namespace ClientBase

// The video items in a QML scene drawn by Qt Quick's software back end: a
// generated MP4 plays through libVLC (a picture on screen, Playing then
// Ended, seeking), and a live H.264 RTP stream described by an SDP file
// plays through FFmpeg (Playing only once pictures arrive, pictures change,
// Ended when the sender stops; its socket's receive buffer is the one asked
// for as far as the system allows; packets lost on the way are said as a
// counted warning, not as FFmpeg's error lines). Screenshots go to
// <build>/tests/screenshots.
#include "FfmpegLogCapture.h"
#include "FreePort.h"
#include "Screenshots.h"

#include "vexoDMC/Bootstrap.h"
#include "vexoDMC/qmlvlc/FfmpegLiveEngine.h"
#include "vexoDMC/qmlvlc/LivePacketQueue.h"
#include "vexoDMC/qmlvlc/QmlVlcConfig.h"
#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>

using QmlVlc::VlcPlayer;

namespace
{
const char* kScene = R"(
import QtQuick 2.15
import QmlVlc 0.1

Rectangle {
    width: 320
    height: 240
    color: "black"
    property bool reportsPlaying: player.state === QmlVlcPlayerState.Playing
    VlcPlayer { id: player; objectName: "player" }
    VlcVideoSurface { objectName: "surface"; anchors.fill: parent; source: player }
}
)";

// Set in the environment of the suite's second run, which draws with Qt
// Quick's OpenGL back end instead of the software one.
bool openGlBackEnd()
{
    return !qEnvironmentVariableIsEmpty("VEXO_VIDEO_ITEMS_OPENGL");
}

// The receive buffer of this process's UDP socket bound to the port, as the
// kernel reports it (twice what it granted); -1 when no socket is bound there.
int receiveBufferOfPort(quint16 port)
{
    for (int fd = 0; fd < 4096; ++fd)
    {
        int type = 0;
        socklen_t length = sizeof(type);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM)
            continue;
        sockaddr_storage address{};
        socklen_t addressLength = sizeof(address);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0)
            continue;
        const quint16 bound = address.ss_family == AF_INET
                                  ? ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port)
                              : address.ss_family == AF_INET6
                                  ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
                                  : 0;
        int size = 0;
        length = sizeof(size);
        if (bound == port && getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0)
            return size;
    }
    return -1;
}

// The system's bound on a socket's receive buffer (net.core.rmem_max).
int receiveBufferBound()
{
    QFile file("/proc/sys/net/core/rmem_max");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

QString liveSdp(quint16 port)
{
    return QString("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=live\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                   "m=video %1 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                   "a=fmtp:96 packetization-mode=1\r\n")
        .arg(port);
}

// A video packet of the size, a key picture or not.
fpp::Packet videoPacket(int bytes, bool key)
{
    fpp::Packet packet(fpp::MediaType::Video);
    if (av_new_packet(packet.raw(), bytes) == 0 && key)
        packet.raw()->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}
} // namespace

class TestVideoItems : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (openGlBackEnd() && QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("the OpenGL back end needs a display");
        QVERIFY(m_dir.isValid());
        // Made before any player's thread logs; kept for the whole suite.
        m_log = std::make_unique<PipelineTest::FfmpegLogCapture>();
        // The client's own video set-up: the kit's types and libVLC options,
        // then the state enumeration under "QmlVlcPlayerState".
        VexoDesktopMediaClient::Bootstrap::initVLC();
        VexoDesktopMediaClient::Bootstrap::registerQmlTypes();
        QVERIFY(QmlVlc::QmlVlcConfig::instance().vlcOptions().contains("--network-caching=250"));
        QVERIFY(QmlVlc::QmlVlcConfig::instance().vlcOptions().contains("--avcodec-hw=any"));

        QFile scene(m_dir.filePath("scene.qml"));
        QVERIFY(scene.open(QIODevice::WriteOnly));
        scene.write(kScene);
        scene.close();

        // Six seconds of a moving test picture, H.264 in MP4.
        m_clip = m_dir.filePath("clip.mp4");
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "6", "-c:v", "libx264",
                           "-preset", "ultrafast", "-pix_fmt", "yuv420p", m_clip}));
    }

    // The state enumeration is readable from QML but cannot be created.
    void playerStateIsUncreatable()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QmlVlc 0.1\nQmlVlcPlayerState {}\n", QUrl("inline.qml"));
        QVERIFY(component.isError());
        QVERIFY2(component.errorString().contains("Error: only enums"), qPrintable(component.errorString()));
    }

    void init()
    {
        m_view.reset(new QQuickView);
        m_view->setSource(QUrl::fromLocalFile(m_dir.filePath("scene.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_player = m_view->rootObject()->findChild<VlcPlayer*>("player");
        QVERIFY(m_player);
        m_states.clear();
        connect(m_player, &VlcPlayer::stateChanged, this, [this] { m_states << m_player->state(); });
    }

    void cleanup()
    {
        m_view.reset();
        m_player = nullptr;
    }

    void recordedFilePlaysToTheEndAndSeeks()
    {
        m_player->setMrl(QUrl::fromLocalFile(m_clip).toString());
        m_player->play();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Playing), 10000);
        QVERIFY(m_view->rootObject()->property("reportsPlaying").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(m_player->frameCount() > 5, 10000);
        const QImage playing = grabAndSave(m_view.get(), shotName("video-file-playing"));
        QVERIFY2(distinctColours(playing) > 50, "the surface shows no picture");
        QTRY_VERIFY_WITH_TIMEOUT(m_player->length() > 5000, 5000);

        QTRY_VERIFY2_WITH_TIMEOUT(m_player->state() == int(VlcPlayer::Ended), qPrintable(statesText()),
                                  20000);
        QVERIFY(!m_view->rootObject()->property("reportsPlaying").toBool());
        const int playingAt = m_states.indexOf(int(VlcPlayer::Playing));
        QVERIFY(playingAt >= 0);
        QVERIFY(m_states.indexOf(int(VlcPlayer::Ended)) > playingAt);

        // Ended media plays again from the start; a seek to three quarters
        // reaches 4.5 s at once (playing there by itself would take that
        // long, more than the wait allows).
        m_player->play();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Playing), 10000);
        QVERIFY(m_player->seekable());
        m_player->setPosition(0.75);
        QTRY_VERIFY_WITH_TIMEOUT(m_player->time() >= 4000, 3000);
        QVERIFY(m_player->position() >= 0.6);
        m_player->stop();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Stopped), 10000);
    }

    void liveSdpStreamPlaysOncePicturesArrive()
    {
        const quint16 port = freeUdpPortPair();
        QVERIFY(port != 0);
        const QString sdp = m_dir.filePath("live.sdp");
        {
            QFile file(sdp);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(liveSdp(port).toLatin1());
        }
        m_player->setMrl(QUrl::fromLocalFile(sdp).toString());
        m_player->play();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Opening), 5000);
        // Nothing is sent yet: once the reader listens on the port (it then
        // waits for packets), it must not claim to play.
        QVERIFY(waitUdpBound(port, 30000));
        QCOMPARE(m_player->state(), int(VlcPlayer::Opening));
        QCOMPARE(m_player->frameCount(), 0);

        QProcess sender;
        sender.start("ffmpeg", {"-nostdin",
                                "-v",
                                "error",
                                "-re",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc2=size=320x240:rate=25",
                                "-t",
                                "60",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-tune",
                                "zerolatency",
                                "-g",
                                "10",
                                "-pix_fmt",
                                "yuv420p",
                                "-f",
                                "rtp",
                                QString("rtp://127.0.0.1:%1").arg(port)});
        QVERIFY(sender.waitForStarted(10000));

        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Playing), 20000);
        QVERIFY(m_player->frameCount() > 0);
        QVERIFY(!m_player->seekable());
        const QImage first = grabAndSave(m_view.get(), shotName("video-live-first"));
        QVERIFY2(distinctColours(first) > 50, "the surface shows no picture");
        const int framesSoFar = m_player->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(m_player->frameCount() > framesSoFar + 10, 10000);
        const QImage later = grabAndSave(m_view.get(), shotName("video-live-later"));
        QVERIFY2(first != later, "the pictures do not change");

        // Shown smaller, the pictures arrive at the size they are shown.
        m_view->rootObject()->setSize(QSizeF(160, 120));
        QTRY_COMPARE_WITH_TIMEOUT(m_player->currentFrame().size(), QSize(160, 120), 10000);

        // The sender stops: the stream ends (a tile then starts it again).
        sender.kill();
        sender.waitForFinished(10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Ended), 20000);
        QVERIFY(m_states.indexOf(int(VlcPlayer::Playing)) < m_states.lastIndexOf(int(VlcPlayer::Ended)));

        // As a tile does with an ended stream: play again, and it plays once
        // the sender is back.
        m_states.clear();
        m_player->play();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Opening), 5000);
        sender.start();
        QVERIFY(sender.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Playing), 20000);
        QVERIFY2(!m_states.contains(int(VlcPlayer::Stopped)), qPrintable(statesText()));
        m_player->stop();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Stopped), 10000);
        sender.kill();
        sender.waitForFinished(10000);
    }

    // A stream whose datagrams are partly lost on the way (through a relay
    // in this test that drops some): its socket got the receive buffer asked
    // for, as far as the system's bound allows; the broken pictures are said
    // as counted warnings of the live engine, at most one a second, and no
    // error line (FFmpeg's "error while decoding MB" and the like) is written.
    void liveStreamLosingPacketsWarnsWithACount()
    {
        const quint16 port = freeUdpPortPair();
        QVERIFY(port != 0);
        const QString sdp = m_dir.filePath("lossy.sdp");
        {
            QFile file(sdp);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(liveSdp(port).toLatin1());
        }
        QUdpSocket relay;
        QVERIFY(relay.bind(QHostAddress(QHostAddress::LocalHost), 0));
        relay.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
        bool losing = false;
        int datagrams = 0;
        int lost = 0;
        connect(&relay, &QUdpSocket::readyRead, this,
                [&]
                {
                    while (relay.hasPendingDatagrams())
                    {
                        const QByteArray datagram = relay.receiveDatagram().data();
                        // Every 23rd datagram goes while losing: pieces of
                        // pictures, as a busy network loses them.
                        if (losing && ++datagrams % 23 == 0)
                        {
                            ++lost;
                            continue;
                        }
                        relay.writeDatagram(datagram, QHostAddress::LocalHost, port);
                    }
                });
        const int linesBefore = m_log->lines().size();
        m_player->play(QUrl::fromLocalFile(sdp).toString());
        QVERIFY(waitUdpBound(port, 30000));

        const int asked = QmlVlc::FfmpegLiveEngine::ReceiveBufferBytes;
        const int bound = receiveBufferBound();
        QVERIFY(bound > 0);
        QCOMPARE(receiveBufferOfPort(port), 2 * std::min(asked, bound));

        // Pictures of several datagrams each, so that a lost one breaks a
        // picture without losing it whole.
        QProcess sender;
        sender.start("ffmpeg", {"-nostdin",
                                "-v",
                                "error",
                                "-re",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc2=size=640x360:rate=25",
                                "-t",
                                "60",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-tune",
                                "zerolatency",
                                "-b:v",
                                "3M",
                                "-g",
                                "25",
                                "-pix_fmt",
                                "yuv420p",
                                "-f",
                                "rtp",
                                QString("rtp://127.0.0.1:%1").arg(relay.localPort())});
        QVERIFY(sender.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Playing), 20000);
        losing = true;
        QElapsedTimer losingFor;
        losingFor.start();
        QTRY_VERIFY_WITH_TIMEOUT(lost >= 60, 60000);
        losing = false;
        const qint64 seconds = losingFor.elapsed() / 1000;
        const int framesSoFar = m_player->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(m_player->frameCount() > framesSoFar + 10, 10000);
        QCOMPARE(m_player->state(), int(VlcPlayer::Playing));
        m_player->stop();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Stopped), 10000);
        sender.kill();
        sender.waitForFinished(10000);

        // The stop said what was left.
        const QStringList lines = m_log->lines().mid(linesBefore);
        const QStringList warnings = lines.filter("packets read or decoded with errors after lost packets");
        QVERIFY2(lines.filter("[err ]").isEmpty(), qPrintable(lines.filter("[err ]").mid(0, 5).join("\n")));
        const QStringList ffmpegLines = lines.filter("][FFmpeg ");
        QVERIFY2(ffmpegLines.filter("decoding MB").isEmpty(), qPrintable(ffmpegLines.mid(0, 5).join("\n")));
        // One line a second at most (and the one of the stop).
        QVERIFY2(!warnings.isEmpty(), qPrintable(lines.mid(0, 5).join("\n")));
        QVERIFY2(warnings.size() <= seconds + 3, qPrintable(warnings.join("\n")));
        const QRegularExpression count(": (\\d+) packets read or decoded with errors");
        for (const QString& warning : warnings)
        {
            const QRegularExpressionMatch match = count.match(warning);
            QVERIFY2(match.hasMatch() && match.captured(1).toInt() > 0, qPrintable(warning));
            QVERIFY2(warning.contains("[warn]"), qPrintable(warning));
        }
    }

    // The packets between the live reader and the decoder: a full queue
    // drops its oldest whole group of pictures, so that decoding goes on
    // from a key picture; without a second key picture queued it drops all
    // and takes nothing until the next key picture. Each push says how many
    // packets it dropped.
    void livePacketQueueDropsWholeGroupsOldestFirst()
    {
        // A delay bound that these pushes never reach.
        QmlVlc::LivePacketQueue queue(1000, std::chrono::hours(1));
        const auto pushAll = [&](const QList<std::pair<int, bool>>& packets)
        {
            QList<int> dropped;
            for (const auto& [bytes, key] : packets)
                dropped << queue.push(videoPacket(bytes, key));
            return dropped;
        };
        const auto popSizes = [&](int count)
        {
            QList<int> sizes;
            for (int i = 0; i < count; ++i)
            {
                const std::optional<fpp::Packet> packet = queue.pop();
                sizes << (packet ? packet->raw()->size * (packet->isKeyframe() ? -1 : 1) : 0);
            }
            return sizes;
        };
        // Key pictures as negative sizes in what comes out.
        QCOMPARE(pushAll({{300, true}, {200, false}, {200, false}, {250, true}, {100, false}}),
                 QList<int>({0, 0, 0, 0, 3}));
        QCOMPARE(popSizes(2), QList<int>({-250, 100}));
        // Full with one group only: all of it goes, and what follows waits
        // for a key picture.
        QCOMPARE(pushAll({{400, true}, {400, false}, {400, false}, {100, false}, {150, true}}),
                 QList<int>({0, 0, 3, 1, 0}));
        QCOMPARE(popSizes(1), QList<int>({-150}));
        queue.push(videoPacket(10, false));
        queue.close();
        QCOMPARE(popSizes(2), QList<int>({10, 0}));
        QCOMPARE(queue.push(videoPacket(10, true)), 0);
        QCOMPARE(popSizes(1), QList<int>({0}));
    }

    // The delay bound of the live queue (one second here): once the oldest
    // packet waiting is older, what comes before the newest key picture
    // that arrived within the bound goes, judged on each push (by the
    // packet's arrival) and on each pop (by the clock); without such a key
    // picture all goes and the next packets wait for one. Packets are given
    // as "K" (key) or "P" and how many ms before the pops they arrived, and
    // are known again by their size; keys come out negative.
    void livePacketQueueKeepsWithinTheDelayBound_data()
    {
        QTest::addColumn<QString>("arrivals");
        QTest::addColumn<QList<int>>("pushDrops");
        QTest::addColumn<QList<int>>("popped");
        QTest::addColumn<int>("popDrops");
        QTest::newRow("within the bound")
            << "K600 P500 P400" << QList<int>{0, 0, 0} << QList<int>{-600, 500, 400} << 0;
        QTest::newRow("late at the pop, a newer key")
            << "K2500 P2400 K1500 P1400 K600 P500" << QList<int>{0, 0, 0, 2, 0, 0} << QList<int>{-600, 500}
            << 2;
        QTest::newRow("late at a push, no newer key")
            << "K3000 P2900 P2800 P100 K50 P40" << QList<int>{0, 0, 0, 4, 0, 0} << QList<int>{-50, 40} << 0;
        // A decoder stuck for almost five seconds of a stream with a key
        // picture a second: the queue holds the newest group only.
        QString stuck;
        QList<int> stuckDrops;
        for (int i = 0; i < 45; ++i)
        {
            stuck += QString("%1%2 ").arg(i % 10 == 0 ? "K" : "P").arg(4700 - 100 * i);
            stuckDrops << (i % 10 == 1 && i > 10 ? 10 : 0);
        }
        QTest::newRow("stuck decoder")
            << stuck.trimmed() << stuckDrops << QList<int>{-700, 600, 500, 400, 300} << 0;
        // Released after every packet waiting is late: all of them go, and
        // the decoder waits for the next key picture.
        QTest::newRow("all late at the pop")
            << "K2900 P2800 P2700 P2600 P2000" << QList<int>{0, 0, 0, 0, 0} << QList<int>{} << 5;
    }
    void livePacketQueueKeepsWithinTheDelayBound()
    {
        QFETCH(QString, arrivals);
        QFETCH(QList<int>, pushDrops);
        QFETCH(QList<int>, popped);
        QFETCH(int, popDrops);
        using Clock = QmlVlc::LivePacketQueue::Clock;
        QmlVlc::LivePacketQueue queue(1 << 30, std::chrono::seconds(1));
        const Clock::time_point now = Clock::now();
        QList<int> dropped;
        for (const QString& item : arrivals.split(' '))
        {
            const int ago = item.mid(1).toInt();
            dropped << queue.push(videoPacket(ago, item.startsWith('K')),
                                  now - std::chrono::milliseconds(ago));
        }
        QCOMPARE(dropped, pushDrops);
        queue.close();
        QList<int> sizes;
        int gone = 0;
        while (const std::optional<fpp::Packet> packet = queue.pop(&gone))
            sizes << packet->raw()->size * (packet->isKeyframe() ? -1 : 1);
        QCOMPARE(sizes, popped);
        QCOMPARE(gone, popDrops);
    }

    void unreadableStreamReportsError()
    {
        const QString sdp = m_dir.filePath("broken.sdp");
        {
            QFile file(sdp);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not a session description\n");
        }
        m_player->play(QUrl::fromLocalFile(sdp).toString());
        QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), int(VlcPlayer::Error), 30000);
        QVERIFY(!m_states.contains(int(VlcPlayer::Playing)));
        QCOMPARE(m_player->frameCount(), 0);
    }

private:
    static QString shotName(const QString& name)
    {
        return name + "-" +
               (QQuickWindow::sceneGraphBackend().isEmpty() ? "opengl" : QQuickWindow::sceneGraphBackend());
    }

    QString statesText() const
    {
        QStringList names;
        for (int state : m_states)
            names << QString::number(state);
        return "states: " + names.join(",");
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PipelineTest::FfmpegLogCapture> m_log;
    QString m_clip;
    std::unique_ptr<QQuickView> m_view;
    VlcPlayer* m_player = nullptr;
    QList<int> m_states;
};

#include "../vexoClientController/QmlTestMain.h"
int main(int argc, char** argv)
{
    if (openGlBackEnd())
    {
        // The same scenes drawn by Qt Quick's OpenGL back end (Mesa under
        // Xvfb), chosen before the application is made.
        qunsetenv("QT_QUICK_BACKEND");
        QGuiApplication app(argc, argv);
        TestVideoItems test;
        return QTest::qExec(&test, argc, argv);
    }
    VEXO_QML_TEST_MAIN_IMPL(TestVideoItems)
}
#include "tst_videoItems.moc"

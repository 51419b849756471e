// The live tiles' pictures against the real media server with two cameras on
// RTSP test servers, driven by real pointer events (xdotool) on the test
// display, with the client's log on and its console captured:
//  - two cameras playing for thirty seconds of their pictures, a camera's
//    editor opened and closed meanwhile, print no FFmpeg decode error, no
//    error or warning line of the log and no Qt or QML warning, but for one
//    warning when the system bounds the sockets' receive buffer below what
//    a live stream asks for;
//  - a tile hidden behind another tab or in an unmapped window (as a window
//    manager minimises it) neither converts nor draws while its camera goes
//    on decoding, and shown again draws a current picture at once, then the
//    camera's moving pictures;
//  - a tile whose decoder cannot keep up (slowed by the engine's test hook)
//    shows pictures at most about a second late (the first camera's pictures
//    carry their time), skips and counts what it cannot show in time, and
//    says "Behind" on the screen (a screenshot of it enlarged goes to
//    <build>/tests/screenshots); let go, it is back to real time within a
//    second or two and the word goes;
//  - a shown tile's pictures come at the size the tile draws them (smaller
//    in a grid of sixteen), each uploaded once.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include "vexoDMC/qmlvlc/FfmpegLiveEngine.h"
#include "vexoDMC/qmlvlc/VlcPlayer.h"
#include "vexoDMC/qmlvlc/VlcVideoSurface.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <spdlog/spdlog.h>
#include <unistd.h>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
// What the process writes to its standard output and error while it lives
// (file descriptors 1 and 2, so also what libraries print), kept in files.
class ConsoleCapture
{
public:
    explicit ConsoleCapture(const QString& folder)
    {
        std::cout.flush();
        std::fflush(nullptr);
        for (int fd : {1, 2})
        {
            const QString path = QString("%1/fd%2.txt").arg(folder).arg(fd);
            m_paths << path;
            const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            m_saved << ::dup(fd);
            ::dup2(file, fd);
            ::close(file);
        }
    }
    ~ConsoleCapture() { stop(); }

    // Puts the console back and returns the lines written meanwhile (they
    // are written to the console too, so that the run's output keeps them).
    QStringList stop()
    {
        if (m_saved.isEmpty())
            return m_lines;
        std::cout.flush();
        std::fflush(nullptr);
        for (int i = 0; i < 2; ++i)
        {
            ::dup2(m_saved[i], i + 1);
            ::close(m_saved[i]);
            QFile file(m_paths[i]);
            if (file.open(QIODevice::ReadOnly))
            {
                const QByteArray text = file.readAll();
                std::fwrite(text.constData(), 1, size_t(text.size()), i == 0 ? stdout : stderr);
                m_lines << QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
            }
        }
        m_saved.clear();
        return m_lines;
    }

private:
    QStringList m_paths;
    QList<int> m_saved;
    QStringList m_lines;
};

// The system's bound on a socket's receive buffer (net.core.rmem_max).
int receiveBufferBound()
{
    QFile file("/proc/sys/net/core/rmem_max");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}
} // namespace

class TestLivePictures : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;
    RtspTestServer m_cameras[2];
    WireTestClient m_wire;
    QTemporaryDir m_captureDir;
    std::unique_ptr<ConsoleCapture> m_console;
    quint16 m_port = 0;
    qint64 m_ids[2] = {0, 0};

    static constexpr int Fps = 10;
    // The first camera numbers its pictures from this moment (ms since the
    // epoch), Fps a second: a picture's number says when it was taken.
    qint64 m_numbersFrom = 0;
    // The low bits of the number read from the screen (the recording
    // indicator may cover the top right of the picture).
    static constexpr int ReadBits = 12;

    QQuickWindow* main() { return m_client.main; }
    QQuickItem* tile(int index) { return m_client.tile(index); }
    QmlVlc::VlcPlayer* player(int index)
    {
        QQuickItem* t = tile(index);
        return t ? qobject_cast<QmlVlc::VlcPlayer*>(t->property("player").value<QObject*>()) : nullptr;
    }
    QQuickItem* surface(int index)
    {
        QQuickItem* t = tile(index);
        return t ? t->findChild<QQuickItem*>("videoSurface") : nullptr;
    }
    int frames(int index)
    {
        QmlVlc::VlcPlayer* p = player(index);
        return p ? p->frameCount() : -1;
    }
    bool plays(int index)
    {
        QmlVlc::VlcPlayer* p = player(index);
        return p && p->state() == QmlVlc::VlcPlayer::Playing;
    }
    static int uploads(QQuickItem* s) { return s->property("uploads").toInt(); }
    static bool shown(QQuickItem* s) { return s->property("shown").toBool(); }
    // The picture fills the surface's box on one side and fits in it on the
    // other: it was converted at the size it is drawn.
    static bool drawnSize(const QImage& picture, QQuickItem* s)
    {
        const qreal ratio = s->window()->effectiveDevicePixelRatio();
        const int w = qRound(s->width() * ratio);
        const int h = qRound(s->height() * ratio);
        const bool fits = picture.width() <= w + 1 && picture.height() <= h + 1;
        return fits && (qAbs(picture.width() - w) <= 1 || qAbs(picture.height() - h) <= 1);
    }
    void waitPictures(int index, int more, int timeoutMs = 60000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(plays(index), 60000);
        const int before = frames(index);
        QTRY_VERIFY_WITH_TIMEOUT(frames(index) >= before + more, timeoutMs);
    }
    // The share of the image's pixels in the orange of the tile's word.
    static double orangeShare(const QImage& image)
    {
        if (image.isNull())
            return 0;
        int orange = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
            {
                const QColor c = image.pixelColor(x, y);
                orange += c.red() > 220 && c.green() > 120 && c.green() < 180 && c.blue() < 100 ? 1 : 0;
            }
        return double(orange) / (image.width() * image.height());
    }
    // The number on the first camera's picture as the screen shows it in
    // the first tile (its low ReadBits), or none when a block is unclear.
    std::optional<int> shownNumber()
    {
        QQuickItem* s = surface(0);
        if (!s)
            return std::nullopt;
        const QImage screen = DisplayServer::onScreen(s);
        if (screen.isNull())
            return std::nullopt;
        // The picture (4:3) in the surface: stretched over it, or fitted.
        QRectF picture(0, 0, screen.width(), screen.height());
        if (s->property("fillMode").toInt() != QmlVlc::VlcVideoSurface::Stretch)
        {
            const QSizeF fitted = QSizeF(4, 3).scaled(picture.size(), Qt::KeepAspectRatio);
            picture = QRectF(
                QPointF((picture.width() - fitted.width()) / 2, (picture.height() - fitted.height()) / 2),
                fitted);
        }
        // Sixteen blocks across the top 20 of 240 rows, white for a 1 bit.
        const int y = int(picture.top() + picture.height() * 10 / 240);
        int number = 0;
        for (int bit = 0; bit < ReadBits; ++bit)
        {
            const int x = int(picture.left() + picture.width() * (bit + 0.5) / 16);
            const int grey = qGray(screen.pixel(x, y));
            if (grey > 190)
                number |= 1 << bit;
            else if (grey > 70)
                return std::nullopt;
        }
        return number;
    }
    // How late (ms) the picture on the screen is, by its number against the
    // clock; none when the screen shows no clear number (read twice, so
    // that a picture drawn while it was read does not count).
    std::optional<int> screenLagMs()
    {
        const std::optional<int> first = shownNumber();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const std::optional<int> second = shownNumber();
        if (!first || !second || qAbs(*first - *second) > Fps)
            return std::nullopt;
        const int span = 1 << ReadBits;
        const int expected = int((now - m_numbersFrom) * Fps / 1000 % span);
        int late = ((expected - *first) % span + span) % span;
        if (late > span / 2)
            late -= span;
        return late * 1000 / Fps;
    }
    void openMenu(QQuickItem* t)
    {
        DisplayServer::clickAt(t, 3);
        QObject* menu = t->findChild<QObject*>("tileMenu");
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 30000);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        QVERIFY(m_captureDir.isValid());
        QVERIFY((m_port = ServerDevices::startSignedIn(m_server, m_wire)) != 0);
        const int rtspType = ServerDevices::rtspType(m_wire);
        QVERIFY(rtspType > 0);
        QVERIFY(ServerDevices::removeAll(m_wire));
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = Fps;
        options.audio = false;
        m_numbersFrom = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 2; ++i)
        {
            // The first camera's pictures carry their number, a key picture
            // a second; the second's are a plain pattern.
            options.numbered = i == 0;
            options.numberedFromMs = i == 0 ? m_numbersFrom : 0;
            options.keyInterval = Fps;
            options.pattern = i == 0 ? "ball" : "smpte";
            QVERIFY2(m_cameras[i].start(options), qPrintable(m_cameras[i].errorText()));
            QVERIFY((m_ids[i] = ServerDevices::addCamera(m_wire, rtspType, i == 0 ? "door" : "yard",
                                                         m_cameras[i].url(), i)) > 0);
        }

        // From the client's start on: its console and its Qt messages.
        g_previousHandler = qInstallMessageHandler(keepWarnings);
        m_console = std::make_unique<ConsoleCapture>(m_captureDir.path());
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}, {"log/logging", true}}));
        QVERIFY(m_client.signInThroughLogin());
    }

    // What a failed check left hidden is shown again.
    void cleanup()
    {
        QmlVlc::FfmpegLiveEngine::setDecodingDelayForTests(0);
        if (!main() || !DisplayServer::available())
            return;
        if (!DisplayServer::isShown(main()))
        {
            DisplayServer::xdotool({"windowmap", "--sync", QString::number(main()->winId())});
            DisplayServer::waitShown(main(), 10000);
        }
        QQuickItem* desktop = ShellFixture::item(main(), "pageDesktop");
        if (desktop && !desktop->isVisible())
        {
            DisplayServer::click(ShellFixture::item(main(), "tabDesktop"));
            QTest::qWaitFor([desktop] { return desktop->isVisible(); }, 10000);
        }
    }

    void cleanupTestCase()
    {
        if (m_console)
            m_console->stop();
        if (g_previousHandler)
            qInstallMessageHandler(g_previousHandler);
        m_client.stop();
        for (RtspTestServer& camera : m_cameras)
            camera.stop();
    }

    // Thirty seconds of both cameras' pictures, a camera editor opened (its
    // preview plays the camera itself) and closed meanwhile: the console
    // holds no FFmpeg line and no error or warning of the log, and Qt
    // reported no warning.
    void twoCamerasPlayQuietly()
    {
        waitPictures(0, 1);
        waitPictures(1, 1);
        const int start[2] = {frames(0), frames(1)};

        QQuickItem* t = tile(0);
        openMenu(t);
        DisplayServer::clickAt(t->findChild<QQuickItem*>("menuEdit"));
        QQuickWindow* editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = ShellFixture::window("deviceEditor")) != nullptr, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(editor), 10000);
        QQuickItem* form =
            QuickItems::named(ShellFixture::item(editor, "deviceEditor"), "deviceEssentialsForm");
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(form->property("id").toLongLong(), m_ids[0], 30000);
        DisplayServer::clickAt(QuickItems::named(ShellFixture::item(editor, "deviceEditor"), "cancelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceEditor"), 30000);

        // The span of playing is counted in pictures, not waited for.
        for (int i = 0; i < 2; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(frames(i) >= start[i] + 30 * Fps, 300000);
        if (auto log = spdlog::get("main"))
            log->flush();

        const QStringList console = m_console->stop();
        // Once, as a warning of the log, when the system gives a live
        // stream's socket less receive buffer than it asks for.
        const QStringList bufferNotes = console.filter("net.core.rmem_max");
        const bool smallBuffer = receiveBufferBound() < QmlVlc::FfmpegLiveEngine::ReceiveBufferBytes;
        QVERIFY2(bufferNotes.size() == (smallBuffer ? 1 : 0), qPrintable(bufferNotes.join('\n')));
        if (smallBuffer)
            QVERIFY2(bufferNotes[0].contains("] [W] "), qPrintable(bufferNotes[0]));
        QStringList faults;
        const QRegularExpression ffmpeg(
            R"(\[(h264|sdp|rtp|rtsp|FFmpeg)\b|non-existing|decode_slice|setFrameRate)");
        const QRegularExpression logFault(R"(\] \[(E|W|C)\] |^\[(err |warn)\])");
        for (const QString& line : console)
            if (!bufferNotes.contains(line) &&
                (ffmpeg.match(line).hasMatch() || logFault.match(line).hasMatch()))
                faults << line;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join('\n')));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.mid(0, 20).join('\n')));
        // The log was on: its lines reached the console.
        QVERIFY(console.filter(QRegularExpression(R"(\[main\] \[I\])")).size() > 0);
    }

    // A tile hidden behind another tab or in an unmapped window: its camera
    // goes on decoding, nothing is converted or uploaded; shown again, the
    // tile's first picture is a current one (converted at once from the last
    // decoded picture), then its pictures move on the screen.
    void hiddenTileShowsCurrentPictureAgain_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("another tab") << true;
        QTest::newRow("unmapped window") << false;
    }
    void hiddenTileShowsCurrentPictureAgain()
    {
        QFETCH(bool, byTab);
        QQuickItem* s = surface(0);
        QmlVlc::VlcPlayer* p = player(0);
        QVERIFY(s && p);
        QTRY_VERIFY_WITH_TIMEOUT(shown(s), 30000);
        waitPictures(0, 5);
        const QString winId = QString::number(main()->winId());
        if (byTab)
            DisplayServer::click(ShellFixture::item(main(), "tabArchive"));
        else
            DisplayServer::xdotool({"windowunmap", "--sync", winId});
        QTRY_VERIFY_WITH_TIMEOUT(!shown(s), 30000);

        // Nothing new is converted (a stream that the server restarts
        // meanwhile empties the picture) nor uploaded, once a picture that
        // was being converted as the tile went has arrived.
        waitPictures(0, 2);
        const qint64 hiddenKey = p->currentFrame().cacheKey();
        const int hiddenUploads = uploads(s);
        waitPictures(0, 2 * Fps);
        const qint64 keyNow = p->currentFrame().cacheKey();
        QVERIFY(keyNow == hiddenKey || p->currentFrame().isNull());
        QCOMPARE(uploads(s), hiddenUploads);

        // The picture the player holds at the moment the surface is shown.
        qint64 keyWhenShown = 0;
        auto* videoSurface = qobject_cast<QmlVlc::VlcVideoSurface*>(s);
        QVERIFY(videoSurface);
        const auto connection = connect(videoSurface, &QmlVlc::VlcVideoSurface::shownChanged, this,
                                        [&]
                                        {
                                            if (videoSurface->shown())
                                                keyWhenShown = p->currentFrame().cacheKey();
                                        });
        if (byTab)
            DisplayServer::click(ShellFixture::item(main(), "tabDesktop"));
        else
            DisplayServer::xdotool({"windowmap", "--sync", winId});
        QTRY_VERIFY_WITH_TIMEOUT(shown(s), 30000);
        disconnect(connection);
        QVERIFY(keyWhenShown != 0);
        QVERIFY(keyWhenShown != hiddenKey);
        QVERIFY(DisplayServer::waitShown(main(), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(uploads(s) > hiddenUploads, 30000);

        // The screen shows the camera's moving pictures.
        QImage before;
        QTRY_VERIFY_WITH_TIMEOUT(!(before = DisplayServer::onScreen(tile(0))).isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::onScreen(tile(0)) != before, 30000);
    }

    // A decoder that cannot keep up (each packet waits 300 ms first, so a
    // third of the camera's pictures could be decoded): the tile's picture
    // stays within the delay bound of the newest one, as far as the screen
    // shows, what is skipped is counted, and the tile says "Behind" on the
    // screen, enlarged too. Let go, the tile is back within the bound of the newest
    // picture within a second or two, and the word goes.
    void slowDecoderStaysCloseToRealTime()
    {
        QmlVlc::VlcPlayer* p = player(0);
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(surface(0) && shown(surface(0)), 30000);
        QVERIFY(DisplayServer::waitShown(main(), 10000));
        QQuickItem* badge = QuickItems::named(tile(0), "behindBadge");
        QVERIFY(badge);
        QVERIFY(!badge->isVisible());

        // How late the screen shows pictures while the decoder keeps up:
        // the way through the server, the client and the screen.
        QList<int> lags;
        for (int i = 0; i < 5; ++i)
        {
            std::optional<int> lag;
            QTRY_VERIFY_WITH_TIMEOUT((lag = screenLagMs()).has_value(), 30000);
            lags << *lag;
            waitPictures(0, 2);
        }
        // The latest of five pictures: what a busy machine adds anyway.
        const int usual = *std::max_element(lags.begin(), lags.end());
        QVERIFY2(usual < 3000,
                 qPrintable(QString("pictures %1 ms late before the decoder was slowed").arg(usual)));

        // Slowed until it has skipped four seconds of pictures.
        const int droppedBefore = p->droppedPictures();
        QmlVlc::FfmpegLiveEngine::setDecodingDelayForTests(300);
        int worst = 0;
        int samples = 0;
        bool wordOnScreen = false;
        QElapsedTimer slowed;
        slowed.start();
        while (p->droppedPictures() < droppedBefore + 4 * Fps && slowed.elapsed() < 120000)
        {
            if (const std::optional<int> lag = screenLagMs())
            {
                worst = std::max(worst, *lag);
                ++samples;
            }
            wordOnScreen =
                wordOnScreen || (badge->isVisible() && orangeShare(DisplayServer::onScreen(badge)) > 0.5);
            QTest::qWait(20);
        }
        QVERIFY(samples > 0);
        QVERIFY2(worst <= usual + QmlVlc::FfmpegLiveEngine::MaxDelayMs + 1500,
                 qPrintable(QString("%1 ms late at worst, %2 ms usually").arg(worst).arg(usual)));
        QVERIFY2(p->droppedPictures() >= droppedBefore + 4 * Fps,
                 qPrintable(QString("%1 pictures skipped in %2 ms of a slowed decoder")
                                .arg(p->droppedPictures() - droppedBefore)
                                .arg(slowed.elapsed())));
        QVERIFY(wordOnScreen);

        // Enlarged by a double click, the tile says it too; a double click
        // on it goes back to the grid.
        DisplayServer::clickAt(tile(0), 1, 2);
        QQuickItem* enlarged = ShellFixture::item(main(), "enlargedTile");
        QVERIFY(enlarged);
        QTRY_VERIFY_WITH_TIMEOUT(enlarged->isVisible(), 10000);
        QQuickItem* enlargedBadge = QuickItems::named(enlarged, "behindBadge");
        QVERIFY(enlargedBadge);
        QTRY_VERIFY_WITH_TIMEOUT(
            enlargedBadge->isVisible() && orangeShare(DisplayServer::onScreen(enlargedBadge)) > 0.5, 10000);
        DisplayServer::onScreen(enlarged).save(screenshotPath("livePictures-enlarged-behind"));
        DisplayServer::clickAt(enlarged, 1, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!enlarged->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(surface(0)), 10000);

        // Let go: close to the newest picture within a second or two (the
        // bound leaves room for two starved cores; a decoder that kept every
        // packet would be far longer behind).
        QmlVlc::FfmpegLiveEngine::setDecodingDelayForTests(0);
        QStringList seen;
        const auto caughtUp = [&]
        {
            const std::optional<int> lag = screenLagMs();
            seen << (lag ? QString::number(*lag) : QString("unclear"));
            return lag && *lag <= usual + QmlVlc::FfmpegLiveEngine::MaxDelayMs;
        };
        QVERIFY2(QTest::qWaitFor(caughtUp, 10000),
                 qPrintable(QString("%1 ms late usually; after letting go: %2 (ms late, in turn)")
                                .arg(usual)
                                .arg(seen.mid(seen.size() - 20).join(' '))));
        // The word goes once no picture has been skipped for a while.
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isVisible(), QmlVlc::VlcPlayer::BehindShownMs + 10000);
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        QVERIFY(orangeShare(DisplayServer::onScreen(badge)) < 0.05);
        QVERIFY(p->droppedPictures() >= droppedBefore + 4 * Fps);
        QCOMPARE(p->state(), int(QmlVlc::VlcPlayer::Playing));
    }

    // The pictures of a shown tile come at the size it draws them, also when
    // the grid changes to sixteen smaller cells, and each is uploaded once.
    void pictureSizeFollowsTheTile()
    {
        QTRY_VERIFY_WITH_TIMEOUT(surface(0) && shown(surface(0)), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(drawnSize(player(0)->currentFrame(), surface(0)), 30000);
        const QSize large = player(0)->currentFrame().size();
        const qreal ratio = main()->effectiveDevicePixelRatio();

        // Sixteen cells: the tiles are made anew, smaller.
        QObject* grid = ShellFixture::item(main(), "tileGrid");
        QVERIFY(grid);
        grid->setProperty("isBigMode", false);
        DisplayServer::click(ShellFixture::item(main(), "layoutButton4"));
        QTRY_VERIFY_WITH_TIMEOUT(
            surface(0) && shown(surface(0)) && surface(0)->width() * ratio < large.width() - 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(drawnSize(player(0)->currentFrame(), surface(0)), 30000);
        QVERIFY(player(0)->currentFrame().width() < large.width());

        QQuickItem* s = surface(0);
        const int framesBefore = frames(0);
        const int uploadsBefore = uploads(s);
        waitPictures(0, 2 * Fps);
        QCOMPARE(surface(0), s);
        const int newUploads = uploads(s) - uploadsBefore;
        QVERIFY(newUploads > 0);
        QVERIFY2(
            newUploads <= frames(0) - framesBefore + 1,
            qPrintable(QString("%1 uploads for %2 pictures").arg(newUploads).arg(frames(0) - framesBefore)));
    }
};

QTEST_MAIN(TestLivePictures)
#include "tst_livePictures.moc"

// The media server's runtime helpers: log lines, temporary exchange files,
// the stream probe (real FFmpeg opens over loopback and of a generated clip),
// the route fix (through its seam; no real route is ever changed) and the
// device test of a camera source, alone and through the server.
#include "FreePort.h"
#include "LogCapture.h"
#include "RtspTestServer.h"
#include "ServerHarness.h"
#include "TestAppFolder.h"
#include "TestMedia.h"
#include "support/LoopbackServer.h"

#include "vexoDMS/ServerServices.h"
#include "vexoDMS/helper/CameraSourceTest.h"
#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/RouteFix.h"
#include "vexoDMS/helper/TempExchangeFiles.h"
#include "vexoDMS/helper/Vexo_Reader2.h"
#include "vexoDMS/helper/jsonCleaner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <set>
#include <spdlog/spdlog.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace Corvane;

namespace
{
struct Writer
{
    static void writeWarning()
    {
        LogLine line;
        line.sink = &LogLine::warningSink;
        line << VEXO_WHO << "text " << 42;
    }
};

// Tells whether a file was opened since watch() (inotify).
class OpenWatch
{
public:
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watch(const QString& path)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    bool opened() const
    {
        char events[4096];
        return ::read(m_fd, events, sizeof(events)) > 0;
    }

private:
    int m_fd = -1;
};

QString folderOfExchange()
{
    return QCoreApplication::applicationDirPath() + "/../var/lib/vexoDMS/tempJSonFolder/";
}
} // namespace

class TestHelpers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The exchange folder's parent belongs to start-up; make it as start-up would.
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/../var/lib/vexoDMS");
    }

    // ---- log lines

    void logLineWritesOnceAtItsLevel()
    {
        LogCapture log;
        {
            LogLine line;
            line << "a" << 1 << std::string("b");
            QVERIFY(log.lines().isEmpty()); // nothing before the end of the scope
        }
        {
            LogLine empty;
        }
        {
            ErrorLogLine() << "broken";
        }
        Writer::writeWarning();
        QCOMPARE(log.lines(), QStringList({"[I] a1b", "[I] ", "[C] broken",
                                           "[W] {anonymous}::Writer::writeWarning() text 42"}));
    }

    void logToMainLogCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("info") << 0 << "[I] x";
        QTest::newRow("error") << 1 << "[E] x";
        QTest::newRow("critical") << 2 << "[C] x";
        QTest::newRow("warning") << 3 << "[W] x";
        QTest::newRow("trace") << 4 << "[T] x";
        QTest::newRow("debug") << 5 << "[D] x";
        QTest::newRow("six") << 6 << "";
        QTest::newRow("minus one") << -1 << "";
    }
    void logToMainLogCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, line);
        LogCapture log;
        spdlog::get("main")->set_level(spdlog::level::trace);
        logToMainLog("x", code);
        QCOMPARE(log.lines(), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void qualifiedNames_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("name");
        QTest::newRow("member") << "bool Corvane::onvifSearch::scanDevice(Corvane::sOnvifDevice)"
                                << "Corvane::onvifSearch::scanDevice";
        QTest::newRow("static") << "static void Corvane::Bootstrap::init()"
                                << "Corvane::Bootstrap::init";
        QTest::newRow("lambda") << "Corvane::onvifSearch::dispatchScan()::<lambda()>"
                                << "Corvane::onvifSearch::dispatchScan";
        QTest::newRow("template return") << "std::vector<std::pair<int, int> > ns::f(int)"
                                         << "ns::f";
        QTest::newRow("destructor") << "Corvane::jsonCleaner::~jsonCleaner()"
                                    << "Corvane::jsonCleaner::~jsonCleaner";
    }
    void qualifiedNames()
    {
        QFETCH(QString, signature);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(qualifiedFunctionName(signature.toLatin1().constData())), name);
    }

    // ---- exchange files

    void tempPathsNumberedAndUniqueUnderConcurrency()
    {
        // The first path of the run ends in "1" (no other test of this run made one before).
        QCOMPARE(QString::fromStdString(newTempFilePath()), folderOfExchange() + "1");
        QVERIFY(QFileInfo(folderOfExchange()).isDir());
        QCOMPARE(QFile::permissions(folderOfExchange()) & 0x0077, QFileDevice::Permissions());

        constexpr int Threads = 8;
        constexpr int PerThread = 125;
        std::vector<std::vector<std::string>> made(Threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back(
                [&made, t]
                {
                    for (int i = 0; i < PerThread; ++i)
                        made[t].push_back(newTempFilePath());
                });
        for (auto& thread : threads)
            thread.join();
        std::set<std::string> all;
        for (const auto& list : made)
            all.insert(list.begin(), list.end());
        QCOMPARE(int(all.size()), Threads * PerThread);
        QVERIFY(all.count((folderOfExchange() + "2").toStdString()));
        QVERIFY(all.count((folderOfExchange() + "1001").toStdString()));
    }

    void jsonCleanerBracketsTheFile()
    {
        LogCapture log;
        const std::string path = newTempFilePath();
        const QString qPath = QString::fromStdString(path);
        {
            QFile left(qPath);
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write("{} left by an earlier run");
        }
        {
            jsonCleaner cleaner(path);
            QVERIFY(!QFile::exists(qPath)); // removed at once
            QCOMPARE(cleaner.qPath(), qPath);
            QFile written(qPath);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write("[]");
        }
        QVERIFY(!QFile::exists(qPath));
        QVERIFY(log.lines().isEmpty());

        // Never written, or removed by someone else: the removal fails and says so.
        {
            jsonCleaner never(path);
        }
        {
            jsonCleaner other(path);
            QFile(qPath).open(QIODevice::WriteOnly);
            QFile::remove(qPath);
        }
        const QString expected = "[C] Corvane::jsonCleaner::clear() removing failed " + qPath;
        QCOMPARE(log.lines(), QStringList({expected, expected}));
    }

    void helperJsonParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("object") << QByteArray(R"({"profiles": []})") << true;
        QTest::newRow("array") << QByteArray("[]") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("cut") << QByteArray(R"({"profiles": [)") << false;
        QTest::newRow("text") << QByteArray("timeout") << false;
        QTest::newRow("repeated member") << QByteArray(R"({"error": "auth", "error": {}})") << false;
    }
    void helperJsonParse()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QJsonDocument document;
        QCOMPARE(parseHelperJson(text, document), ok);
    }

    // ---- stream probe

    void probeOpensAGeneratedClipAndReopens()
    {
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        QString error;
        QVERIFY2(PipelineTest::TestMedia::h264Clip(clip, 320, 240, 25, 1.0, false, &error),
                 qPrintable(error));
        LogCapture log;
        {
            Vexo_Reader2 reader;
            QVERIFY(reader.open(clip.toStdString(), 5000));
            // The same reader takes another URL; a missing file is refused.
            QVERIFY(!reader.open(dir.filePath("missing.mp4").toStdString(), 5000));
            QVERIFY(log.contains("[C] Corvane::Vexo_Reader3pImpl::open() opening " +
                                 dir.filePath("missing.mp4") + " failed"));
            QVERIFY(reader.open(clip.toStdString(), 5000));
            // The device test's network-only protocols keep the same file shut.
            reader.setProtocolWhitelist(CameraSourceTest::ProtocolWhitelist);
            QVERIFY(!reader.open(clip.toStdString(), 5000));
            QVERIFY(!reader.open("file:" + clip.toStdString(), 5000));
        }
        QVERIFY(log.contains("[W] Corvane::Vexo_Reader3pImpl::~Vexo_Reader3pImpl() killing file:" + clip));
    }

    void probeOfNeverOpenedReaderSaysKillingEmpty()
    {
        LogCapture log;
        {
            Vexo_Reader2 reader;
        }
        QCOMPARE(log.lines(), QStringList({"[W] Corvane::Vexo_Reader3pImpl::~Vexo_Reader3pImpl() killing "}));
    }

    void probeRefusesDeadUrls()
    {
        LogCapture log;
        // Refused connection: at once.
        const quint16 closed = freeTcpPort();
        Vexo_Reader2 refused;
        QVERIFY(
            !refused.open(QString("rtsp://user:secret@127.0.0.1:%1/live").arg(closed).toStdString(), 5000));

        // A camera that accepts and never answers: the probe's own limit ends
        // the open, well before the wrapper's 20 s.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        Vexo_Reader2 reader;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(
            !reader.open(QString("rtsp://127.0.0.1:%1/live").arg(silent.serverPort()).toStdString(), 2000));
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains("secret"), qPrintable(line));
    }

    // ---- route fix

    void routeFix_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QStringList>("locals"); // "address@interface"
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("result");

        const QStringList several{"127.0.0.1@lo", "::1@lo", "10.100.0.5@eth0", "172.16.0.2@eth1",
                                  "10.192.168.7@eth2"};
        QTest::newRow("loopback and IPv6 only")
            << true << "192.168.1.20" << QStringList{"127.0.0.1@lo", "::1@lo", "fe80::1@eth0"}
            << QStringList() << false;
        QTest::newRow("matching addresses, one command each, in order")
            << true << "192.168.1.20" << several
            << QStringList{"route add 192.168.1.20/32 dev eth0 src 10.100.0.5",
                           "route add 192.168.1.20/32 dev eth2 src 10.192.168.7"}
            << true;
        QTest::newRow("setting off") << false << "192.168.1.20" << several << QStringList() << false;
        QTest::newRow("public camera") << true << "8.8.8.8" << several << QStringList() << false;
        QTest::newRow("host name") << true << "camera.local" << several << QStringList() << false;
        QTest::newRow("option-like text") << true << "-6" << several << QStringList() << false;
        QTest::newRow("ten-net camera")
            << true << "10.1.2.3" << QStringList{"192.168.0.9@wlan0"}
            << QStringList{"route add 10.1.2.3/32 dev wlan0 src 192.168.0.9"} << true;
    }
    void routeFix()
    {
        QFETCH(bool, allowed);
        QFETCH(QString, camera);
        QFETCH(QStringList, locals);
        QFETCH(QStringList, commands);
        QFETCH(bool, result);

        TestAppFolder app;
        if (allowed)
            app.settings()->setValue(RouteFixSeam::SettingKey, true);
        QStringList ran;
        RouteFixSeam::set(
            [locals]
            {
                QList<LocalAddress> list;
                for (const QString& entry : locals)
                    list.append({QHostAddress(entry.section('@', 0, 0)), entry.section('@', 1)});
                return list;
            },
            [&ran](const QString& program, const QStringList& arguments)
            {
                ran.append(arguments.join(' '));
                return program == "/usr/sbin/ip";
            });
        LogCapture log;
        QCOMPARE(Vexo_FixIP(camera.toStdString(), "255.255.255.255"), result);
        RouteFixSeam::reset();
        QCOMPARE(ran, commands);
        QVERIFY(log.contains("Corvane::Vexo_FixIP() Adding route for " + camera + " mask 255.255.255.255"));
        if (allowed && camera == "192.168.1.20")
        {
            // One "ignored" line per address that is not used (IPv6 shows as 0.0.0.0).
            QCOMPARE(log.count("[W] Corvane::Vexo_FixIP() ignored "), locals.size() - commands.size());
            QVERIFY(locals.size() < 3 || log.contains("[W] Corvane::Vexo_FixIP() ignored 0.0.0.0"));
        }
        QVERIFY(!app.settings()->contains("network/allowRouteChanges") || allowed);
    }

    void routeRunnerReportsWhetherTheCommandStarted()
    {
        // The real runner (only the address list is replaced): nothing here changes a route.
        QVERIFY(RouteFixSeam::run("/bin/true", {}));
        QVERIFY(RouteFixSeam::run("/bin/false", {"route"}));
        QVERIFY(!RouteFixSeam::run("/nonexistent/ip", {"route", "add"}));
    }

    void routeFixRefusesOtherMasks()
    {
        TestAppFolder app;
        app.settings()->setValue(RouteFixSeam::SettingKey, true);
        int calls = 0;
        RouteFixSeam::set(
            [] {
                return QList<LocalAddress>{{QHostAddress("192.168.0.2"), "eth0"}};
            },
            [&calls](const QString&, const QStringList&)
            {
                ++calls;
                return true;
            });
        QVERIFY(!Vexo_FixIP("192.168.0.20", "255.255.255.0"));
        QVERIFY(Vexo_FixIP("192.168.0.20", "255.255.255.255"));
        RouteFixSeam::reset();
        QCOMPARE(calls, 1);
    }

    // ---- device test of a camera source

    void cameraSourceTest_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("fixAsked");
        QTest::addColumn<QStringList>("commands");

        const QString route = "route add 192.168.77.1/32 dev eth0 src 192.168.1.5";
        QTest::newRow("dead private camera")
            << true << "rtsp://admin:pw@192.168.77.1:554/live" << true << QStringList{route};
        QTest::newRow("dead private http camera")
            << true << "http://192.168.77.1/video.mjpg" << true << QStringList{route};
        QTest::newRow("setting off") << false << "rtsp://192.168.77.1/live" << true << QStringList();
        QTest::newRow("public host") << true << "rtsp://203.0.113.7/live" << true << QStringList();
        QTest::newRow("other protocol: neither probed nor routed")
            << true << "udp://192.168.77.1:5000" << false << QStringList();
        QTest::newRow("a file") << true << "/etc/hostname" << false << QStringList();
        QTest::newRow("empty") << true << "" << false << QStringList();
        QTest::newRow("camera that opens") << true << "{rtsp}" << false << QStringList();
        // An administrator's web source whose answer is a playlist leading
        // outside the network protocols: to a file of this machine (which
        // stays shut), or to a segment carried in the address itself.
        QTest::newRow("web playlist naming a file") << true << "{playlist:file}" << true << QStringList();
        QTest::newRow("web playlist of a data segment") << true << "{playlist:data}" << true << QStringList();
    }
    void cameraSourceTest()
    {
        QFETCH(bool, allowed);
        QFETCH(QString, source);
        QFETCH(bool, fixAsked);
        QFETCH(QStringList, commands);

        PipelineTest::RtspTestServer camera;
        const bool opens = source == "{rtsp}";
        if (opens)
        {
            QVERIFY2(camera.start(), qPrintable(camera.errorText()));
            source = camera.url();
        }
        QTemporaryDir media;
        std::unique_ptr<fppTest::LoopbackServer> web;
        OpenWatch fixture;
        if (source.startsWith("{playlist:"))
        {
            // Three frames of a small picture: a segment short enough for a
            // playlist line, long enough to be known as MPEG-TS.
            const QString segment = media.filePath("clip.ts");
            QString error;
            QVERIFY2(PipelineTest::TestMedia::ffmpeg({"-y", "-f", "lavfi", "-i", "color=black:s=32x32:r=5",
                                                      "-frames:v", "3", "-c:v", "libx264", "-preset",
                                                      "ultrafast", "-x264-params", "no-info=1", "-pix_fmt",
                                                      "yuv420p", "-f", "mpegts", segment},
                                                     &error),
                     qPrintable(error));
            QByteArray entry = "file:" + QFile::encodeName(segment);
            if (source == "{playlist:data}")
            {
                QFile file(segment);
                QVERIFY(file.open(QIODevice::ReadOnly));
                // Decoding stops at the padding, which lets the line end in ".ts".
                const QByteArray bytes = file.readAll();
                QVERIFY2(bytes.size() > 11 * 188 && bytes.size() < 3000,
                         qPrintable(QString::number(bytes.size())));
                entry = "data:video/mp2t;base64," + bytes.toBase64();
                entry += entry.endsWith('=') ? ".ts" : "=.ts";
            }
            const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" +
                                        entry + "\n#EXT-X-ENDLIST\n";
            web = std::make_unique<fppTest::LoopbackServer>(
                "HTTP/1.0 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: " +
                QByteArray::number(playlist.size()) + "\r\n\r\n" + playlist);
            source = QString("http://127.0.0.1:%1/live.m3u8").arg(web->port());
            QVERIFY(fixture.watch(segment));
        }
        TestAppFolder app;
        if (allowed)
            app.settings()->setValue(RouteFixSeam::SettingKey, true);
        QStringList ran;
        RouteFixSeam::set(
            [] {
                return QList<LocalAddress>{{QHostAddress("192.168.1.5"), "eth0"},
                                           {QHostAddress("172.16.0.2"), "eth1"}};
            },
            [&ran](const QString&, const QStringList& arguments)
            {
                ran.append(arguments.join(' '));
                return true;
            });
        // A dead camera takes the whole time-out: short for those; the one
        // that opens gets a generous one, however busy the machine.
        const bool asked = CameraSourceTest::run(source, opens ? 60000 : 1000);
        RouteFixSeam::reset();
        QCOMPARE(asked, fixAsked);
        QCOMPARE(ran, commands);
        if (web)
        {
            QVERIFY(web->accepted() >= 1);
            QVERIFY(!fixture.opened());
        }
    }

    // Through the server: the answer comes at once, the test runs after it.
    void deviceTestAnswersBeforeTheTestEnds()
    {
        ServerHarness harness;
        QString error;
        QVERIFY2(harness.start(&error), qPrintable(error));
        ServerController::ProgramServices::install(
            VexoCore::SharedPointerEx<ServerController::ProgramServices>(new ServerServices));
        harness.app().settings()->setValue(RouteFixSeam::SettingKey, true);
        // Shared with the detached test thread, which may outlive this function by a moment.
        struct Gate
        {
            QSemaphore entered;
            QSemaphore release;
            QStringList ran;
        };
        auto gate = std::make_shared<Gate>();
        RouteFixSeam::set(
            [] {
                return QList<LocalAddress>{{QHostAddress("192.168.1.5"), "eth0"},
                                           {QHostAddress("172.16.0.2"), "eth1"}};
            },
            [gate](const QString&, const QStringList& arguments)
            {
                gate->ran.append(arguments.join(' '));
                gate->entered.release();
                gate->release.acquire(); // the route command "runs" until the test lets it end
                return true;
            });
        WireTestClient client;
        QVERIFY(harness.signIn(client, "user1"));
        for (const VexoCore::DTO& request :
             {VexoCore::DTO{{"FN", "device_trTest"}}, VexoCore::DTO{{"FN", "device_trTest"}, {"values", 5}},
              VexoCore::DTO{
                  {"FN", "device_trTest"},
                  {"values", QJsonObject{{"deviceName", "x"}, {"source", "rtsp://192.168.77.1/live"}}}}})
        {
            client.send(request);
            VexoCore::DTO answer;
            QVERIFY(client.waitForFn("device_saTest", &answer));
            QCOMPARE(answer.value("RES"), QJsonValue(true));
        }
        // The dead camera's test reaches its one route command only now, held there.
        QVERIFY(gate->entered.tryAcquire(1, 30000));
        QCOMPARE(gate->ran, QStringList{"route add 192.168.77.1/32 dev eth0 src 192.168.1.5"});
        gate->release.release();
        // The test's last act: its probe goes.
        QVERIFY(harness.log().waitFor("killing rtsp://192.168.77.1/live"));
        RouteFixSeam::reset();
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"

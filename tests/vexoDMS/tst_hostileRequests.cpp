// Requests a signed-in user crafts against the media server as a process:
// list filters that would read masked secrets back by comparison, photos
// whose header promises more pixels than the server may decode, camera
// source tests whose text would smuggle request lines to another service,
// texts of many megabytes, and the smaller holes (a proxy password compared,
// a helper argument behind blanks, another user's stream key, the archive's
// path), and cameras of the server machine's own screen, capture devices
// and files, which are the administrator's. Each row is refused, and nothing
// is stored, opened or decoded.
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerProbes.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <zlib.h>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
const QString Secret = QStringLiteral("s3cretPw");
const QString ProxySecret = QStringLiteral("pr0xyPw");
constexpr int RtspCamera = 2;
constexpr int UsbCamera = 3;
constexpr int VideoFile = 4;
constexpr int Screen = 5;
constexpr qint64 MiB = 1024 * 1024;

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const auto be32 = [&png](quint32 v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.append(char((v >> shift) & 0xFF));
    };
    be32(quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png.append(typed);
    be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// A PNG of zeros, grey or RGB, made row by row (the test never holds its
// pixels).
QByteArray zeroPng(quint32 width, quint32 height, int channels = 1)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((v >> shift) & 0xFF));
    // 8 bits, grey (0) or RGB (2), deflate, no filter, no interlace
    header.append(char(8)).append(char(channels == 3 ? 2 : 0)).append(QByteArray(3, '\0'));
    appendChunk(png, "IHDR", header);

    z_stream z{};
    deflateInit(&z, 9);
    const QByteArray row(int(width) * channels + 1, '\0'); // filter byte 0 and the row's zeros
    QByteArray out(1 << 16, Qt::Uninitialized);
    QByteArray idat;
    for (quint32 y = 0; y <= height; ++y)
    {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = last ? 0 : uInt(row.size());
        do
        {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(out.constData(), out.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

QJsonObject oneExpression(const QString& role, const QString& operation, const QJsonValue& value)
{
    return QJsonObject{{"role", role}, {"operation", operation}, {"value", value}, {"condition", "and"}};
}

QJsonArray whereOf(const QJsonObject& expression)
{
    return QJsonArray{QJsonObject{{"condition", "and"}, {"expressions", QJsonArray{expression}}}};
}

// Connections to a loopback port and every byte they sent.
class Listener
{
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    // Takes what has arrived; runs the event loop only briefly.
    QByteArray received()
    {
        QCoreApplication::processEvents();
        while (QTcpSocket* s = m_server.nextPendingConnection())
            m_sockets.append(s);
        for (QTcpSocket* s : m_sockets)
            m_bytes += s->readAll();
        return m_bytes;
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_sockets;
    QByteArray m_bytes;
};
} // namespace

class TestHostileRequests : public QObject
{
    Q_OBJECT
    ServerRun run;
    quint16 port = 0;
    QString connection;
    WireTestClient admin, bob;
    RtspTestServer camera;
    Listener listener;
    int rtspType = 0;
    QMap<int, int> typeIds; // by the type's code
    QTemporaryDir outside;  // a video file outside the server's folders
    qlonglong bobCamera = 0;
    qlonglong bobCopy = 0;
    qlonglong bobScreenCopy = 0;
    qlonglong bobFileCopy = 0;
    qlonglong adminScreen = 0;
    const QString adminStreamKey = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(connection));
        if (!q.exec(sql) || !q.next())
            return QVariant();
        const QVariant value = q.value(0);
        q.finish();
        return value;
    }

    WireTestClient& client(const QString& who) { return who == "admin" ? admin : bob; }

    static DTO createCamera(WireTestClient& owner, const QString& name, const QString& source, bool enabled,
                            int typeId)
    {
        return owner.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", name},
                                                                       {"rstIdDeviceType", typeId},
                                                                       {"enabled", enabled},
                                                                       {"source", source}}}});
    }

    DTO photoRequest(const QByteArray& photo, qlonglong device = 0) const
    {
        return DTO{{"values", QJsonObject{{"name", "someone"},
                                          {"device_id", device ? device : bobCamera},
                                          {"base64", QString::fromLatin1(photo.toBase64())}}}};
    }

    // True once a pipeline runs under the key of bob's camera: until then a
    // photo is refused for want of it (14000).
    bool waitForPipelineOf(qlonglong device)
    {
        const QByteArray small = zeroPng(8, 8);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000)
        {
            if (bob.ask("image_trCreate", photoRequest(small, device)).value("ERRCODE").toInt() != 14000)
                return true;
            QTest::qWait(200);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(run.valid());
        port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        connection = QUuid::createUuid().toString();
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        QVERIFY(db.open());
        // A new database holds no video-file type; an older one may.
        QSqlQuery addType(db);
        QVERIFY2(addType.exec(
                     QString("INSERT INTO deviceType (code, name) VALUES (%1, 'Video file')").arg(VideoFile)),
                 qPrintable(addType.lastError().text()));
        for (int code : {RtspCamera, UsbCamera, VideoFile, Screen})
        {
            typeIds[code] = scalar(QString("SELECT id FROM deviceType WHERE code = %1").arg(code)).toInt();
            QVERIFY(typeIds[code] > 1);
        }
        rtspType = typeIds[RtspCamera];
        QVERIFY(outside.isValid());
        for (const QString& name : {"a.mp4", "b.mp4"})
        {
            QFile video(outside.filePath(name));
            QVERIFY(video.open(QIODevice::WriteOnly) && video.write("not decoded") > 0);
        }
        QVERIFY(admin.signIn(port, "admin"));
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(listener.listen());

        // The administrator's camera with a password; bob's copy of it.
        DTO answer = createCamera(admin, "door", QString("rtsp://cam:%1@127.0.0.1:9/live").arg(Secret), false,
                                  rtspType);
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        // The administrator's screen and video file, which bob's sync copies (switched off).
        answer = createCamera(admin, "desk", "0", false, typeIds[Screen]);
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        adminScreen = answer.value("entry").toObject().value("id").toVariant().toLongLong();
        answer = createCamera(admin, "film", outside.filePath("a.mp4"), false, typeIds[VideoFile]);
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        answer = bob.ask("device_trSyncData");
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        bobCopy = scalar("SELECT id FROM device WHERE rstIdOwner = 3 AND deviceName = 'door'").toLongLong();
        QVERIFY(bobCopy > 1);
        bobScreenCopy =
            scalar("SELECT id FROM device WHERE rstIdOwner = 3 AND deviceName = 'desk'").toLongLong();
        bobFileCopy =
            scalar("SELECT id FROM device WHERE rstIdOwner = 3 AND deviceName = 'film'").toLongLong();
        QVERIFY(bobScreenCopy > 1 && bobFileCopy > 1);

        // Bob's own running camera, whose pipeline would decode his photos.
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 5;
        options.audio = false;
        QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
        answer = createCamera(bob, "yard", camera.url(), true, rtspType);
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        bobCamera = answer.value("entry").toObject().value("id").toVariant().toLongLong();
        QVERIFY(bobCamera > 1);
        QVERIFY2(waitForPipelineOf(bobCamera), "bob's camera runs no pipeline");

        // The Telegram proxy with a password, set by the administrator.
        answer =
            admin.ask("telegramSettings_trUpdate", DTO{{"values", QJsonObject{{"ip", "127.0.0.1"},
                                                                              {"port", 1080},
                                                                              {"protocol", "socks5"},
                                                                              {"proxyLogin", "relay"},
                                                                              {"proxyPass", ProxySecret}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
    }

    void cleanupTestCase()
    {
        admin.disconnect();
        bob.disconnect();
        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
        QCOMPARE(run.stop(SIGTERM, 60000), 0);
    }

    // One request each: the answer holds the expected keys and values.
    void attacksAreRefused_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject refused{{"RES", false}, {"ERRCODE", 4000}};
        const QString guess = QString("rtsp://cam:%1%").arg(Secret.left(1));

        // Every field an answer masks, compared or sorted by, for everyone (hidden
        // fields, which answers leave out, were refused before).
        QTest::newRow("copy's source compared")
            << "bob"
            << "device_trGetList" << QJsonObject{{"where", whereOf(oneExpression("source", "like", guess))}}
            << refused;
        QTest::newRow("copy's source compared, role with blanks")
            << "bob"
            << "device_trGetList"
            << QJsonObject{{"where", whereOf(oneExpression(" source ", ">=", "rtsp://cam:s"))}} << refused;
        QTest::newRow("copy's source as sort order")
            << "bob"
            << "device_trGetList" << QJsonObject{{"order", QJsonObject{{"source", "ASC"}}}} << refused;
        QTest::newRow("administrator's own source compared")
            << "admin"
            << "device_trGetList" << QJsonObject{{"where", whereOf(oneExpression("source", "=", "x"))}}
            << refused;
        QTest::newRow("camera login password compared")
            << "admin"
            << "devicePassword_trGetList"
            << QJsonObject{{"where", whereOf(oneExpression("password", "=", "vulqe"))}} << refused;
        QTest::newRow("camera login password as sort order")
            << "admin"
            << "devicePassword_trGetList" << QJsonObject{{"order", QJsonObject{{"password", "DESC"}}}}
            << refused;

        // Texts of 20 MiB, on create and update.
        const QString huge(int(20 * MiB), QLatin1Char('n'));
        QTest::newRow("20 MiB camera name on create")
            << "bob"
            << "device_trCreate"
            << QJsonObject{{"values", QJsonObject{{"deviceName", huge},
                                                  {"rstIdDeviceType", rtspType},
                                                  {"source", camera.url()},
                                                  {"enabled", false}}}}
            << refused;
        QTest::newRow("20 MiB camera name on update")
            << "bob"
            << "device_trUpdate"
            << QJsonObject{{"values", QJsonObject{{"id", bobCamera}, {"deviceName", huge}}}} << refused;
        QTest::newRow("20 MiB camera name inside an array")
            << "bob"
            << "device_trCreate"
            << QJsonObject{{"values", QJsonObject{{"deviceName", QJsonArray{"door", huge}},
                                                  {"rstIdDeviceType", rtspType},
                                                  {"source", camera.url()},
                                                  {"enabled", false}}}}
            << refused;
        QTest::newRow("20 MiB text in an array of an update")
            << "bob"
            << "device_trUpdate"
            << QJsonObject{{"values",
                            QJsonObject{{"id", bobCamera}, {"deviceName", QJsonArray{QJsonArray{huge}}}}}}
            << refused;
        QTest::newRow("20 MiB Telegram group")
            << "bob"
            << "telegramSettings_trUpdate" << QJsonObject{{"values", QJsonObject{{"groupName", huge}}}}
            << refused;

        // Camera source tests whose text is no clean URL: nothing opened.
        const QString base = QString("rtsp://127.0.0.1:%1/").arg(listener.port());
        for (const auto& row : QList<QPair<const char*, QString>>{
                 {"CR LF request lines",
                  base + "cam\r\nPOST /api/admin HTTP/1.1\r\nHost: intranet\r\n\r\n{}"},
                 {"bare LF", base + "cam\nPOST /api/admin HTTP/1.1"},
                 {"space", base + "cam POST /api/admin"},
                 {"tab", base + "cam\tPOST /api/admin"},
                 {"leading blank", " " + base + "api/admin"},
                 {"unicode line separator", base + QString("cam") + QChar(0x2028) + "api/admin"},
                 // Format characters, which the URL parser drops from the host:
                 // the host checked would not be the text the reader gets.
                 {"zero width space in the host",
                  QString("rtsp://127.0.0.1%1:%2/api/admin").arg(QChar(0x200B)).arg(listener.port())},
                 {"byte order mark in the host",
                  QString("rtsp://127.0.0.1%1:%2/api/admin").arg(QChar(0xFEFF)).arg(listener.port())},
                 {"zero width space in the path", base + QString("cam") + QChar(0x200B) + "api/admin"},
                 {"not a strict URL", QString("rtsp://127.0.0.1:%1/api/admin%zz").arg(listener.port())}})
            QTest::newRow(qPrintable(QString("source test: %1").arg(row.first)))
                << "bob"
                << "device_trTest" << QJsonObject{{"values", QJsonObject{{"source", row.second}}}} << refused;

        // The smaller holes.
        QTest::newRow("proxy password, right guess")
            << "bob"
            << "telegramSettings_trUpdate" << QJsonObject{{"values", QJsonObject{{"proxyPass", ProxySecret}}}}
            << refused;
        QTest::newRow("proxy password, wrong guess")
            << "bob"
            << "telegramSettings_trUpdate" << QJsonObject{{"values", QJsonObject{{"proxyPass", "wrong"}}}}
            << refused;
        QTest::newRow("helper option behind blank and tab")
            << "bob"
            << "telegramSettings_trUpdate" << QJsonObject{{"values", QJsonObject{{"groupName", " \t-x"}}}}
            << refused;
        QTest::newRow("another user's stream key")
            << "bob"
            << "peersManager_trOpenPortOnRemote"
            << QJsonObject{{"streamKey", adminStreamKey}, {"portType", "rtp"},   {"yourSocketId", "bob"},
                           {"yourGlobalIp", "127.0.0.1"}, {"yourGlobalPort", 9}, {"yourLocalIp", "127.0.0.1"},
                           {"yourLocalPort", 9}}
            << refused;
        // The server machine's screen, capture devices and files are the
        // administrator's: a user neither creates such a camera nor points
        // the copy the sync gave him elsewhere; the administrator does.
        const auto ownCamera = [](int typeId, const QString& source)
        {
            return QJsonObject{{"values", QJsonObject{{"deviceName", "mine"},
                                                      {"rstIdDeviceType", typeId},
                                                      {"source", source},
                                                      {"enabled", false}}}};
        };
        const auto moved = [](qlonglong id, const QString& source) {
            return QJsonObject{{"values", QJsonObject{{"id", id}, {"source", source}}}};
        };
        const QJsonObject taken{{"RES", true}};
        QTest::newRow("user's screen camera")
            << "bob"
            << "device_trCreate" << ownCamera(typeIds[Screen], "0") << refused;
        QTest::newRow("user's USB camera")
            << "bob"
            << "device_trCreate" << ownCamera(typeIds[UsbCamera], "Integrated Camera") << refused;
        QTest::newRow("user's video file")
            << "bob"
            << "device_trCreate" << ownCamera(typeIds[VideoFile], outside.filePath("a.mp4")) << refused;
        QTest::newRow("user's copy of a screen switched to another screen")
            << "bob"
            << "device_trUpdate" << moved(bobScreenCopy, "1") << refused;
        QTest::newRow("user's copy of a video file switched to another file")
            << "bob"
            << "device_trUpdate" << moved(bobFileCopy, outside.filePath("b.mp4")) << refused;
        QTest::newRow("administrator's screen camera")
            << "admin"
            << "device_trCreate" << ownCamera(typeIds[Screen], "0") << taken;
        QTest::newRow("administrator's video file")
            << "admin"
            << "device_trCreate" << ownCamera(typeIds[VideoFile], outside.filePath("b.mp4")) << taken;
        QTest::newRow("administrator's screen switched to another screen")
            << "admin"
            << "device_trUpdate" << moved(adminScreen, "1") << taken;
        QTest::newRow("archive folder: a user sees its name only")
            << "bob"
            << "app_trGetBaseVideoDir" << QJsonObject()
            << QJsonObject{{"RES", true}, {"path", "VideoArchive"}};
    }
    void attacksAreRefused()
    {
        QFETCH(QString, who);
        QFETCH(QString, fn);
        QFETCH(QJsonObject, body);
        QFETCH(QJsonObject, expected);
        if (fn == "peersManager_trOpenPortOnRemote")
        {
            // The administrator's stream of that key is open now: a peer
            // nobody punches goes after a minute, and its key is free then.
            const DTO opened = admin.ask("peersManager_trOpenPortOnRemote",
                                         DTO{{"streamKey", adminStreamKey}, {"portType", "none"}});
            QVERIFY2(opened.value("RES") == QJsonValue(true), opened.data().constData());
        }
        const DTO answer = client(who).ask(fn, DTO(body));
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QVERIFY2(answer.value(it.key()) == it.value(), answer.data().left(600).constData());
    }

    // What the refused rows above would have left behind.
    void refusedRequestsLeftNothing()
    {
        QVERIFY(scalar("SELECT MAX(LENGTH(deviceName)) FROM device").toLongLong() <= 4096);
        QVERIFY(scalar("SELECT COUNT(*) FROM images WHERE id > 1").toLongLong() == 0);
        QVERIFY(scalar("SELECT MAX(LENGTH(groupName)) FROM telegramSettings").toLongLong() <= 4096);
        // Bob holds no camera of the server machine but the copies, which
        // kept their sources, and the log says why each was refused (a USB
        // name no device here has would be refused anyway).
        QCOMPARE(scalar("SELECT COUNT(*) FROM device WHERE rstIdOwner = 3 AND deviceName = 'mine'").toInt(),
                 0);
        QCOMPARE(scalar(QString("SELECT source FROM device WHERE id = %1").arg(bobScreenCopy)).toString(),
                 QString("0"));
        QCOMPARE(scalar(QString("SELECT source FROM device WHERE id = %1").arg(bobFileCopy)).toString(),
                 outside.filePath("a.mp4"));
        for (int code : {UsbCamera, VideoFile, Screen})
        {
            const QByteArray why =
                QString("Source of device type code %1 refused to user 'user1': the server "
                        "machine's screen, capture devices and files are the administrator's")
                    .arg(code)
                    .toUtf8();
            QTRY_VERIFY2_WITH_TIMEOUT(countIn(run, why) >= 1, why.constData(), 30000);
        }
        QCOMPARE(countIn(run, "refused to user 'admin'"), 0);
        // The stored password is unchanged, and bob's answers never carried it.
        for (const QByteArray& frame : bob.frameTexts())
        {
            QVERIFY(!frame.contains(Secret.toUtf8()));
            QVERIFY(!frame.contains(ProxySecret.toUtf8()));
        }
        // A plain filter still works for him.
        const DTO listed =
            bob.ask("device_trGetList", DTO{{"where", whereOf(oneExpression("deviceName", "like", "%oo%"))},
                                            {"order", QJsonObject{{"deviceName", "ASC"}}}});
        QVERIFY2(listed.value("RES") == QJsonValue(true), listed.data().constData());
        QCOMPARE(listed.value("entries").toArray().size(), 1);
        // A clean source is tested: its reader reaches the listener, and
        // nothing any refused test carried ever did.
        const DTO tested = bob.ask(
            "device_trTest",
            DTO{{"values",
                 QJsonObject{{"source", QString("rtsp://127.0.0.1:%1/clean").arg(listener.port())}}}});
        QCOMPARE(tested.value("RES"), QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(listener.received().contains("/clean"), 60000);
        QVERIFY2(!listener.received().contains("/api/admin"), listener.received().constData());
    }

    // Photos whose header promises more pixels than allowed: answered 4000
    // at once, and the server's resident memory never grows by the pixels.
    void photoBombs_data()
    {
        QTest::addColumn<quint32>("width");
        QTest::addColumn<quint32>("height");
        QTest::newRow("8000x8000 zeros") << 8000u << 8000u;
        QTest::newRow("16000x16000 zeros") << 16000u << 16000u;
        // One side within the cap, the other far beyond it.
        QTest::newRow("4000x24000 zeros") << 4000u << 24000u;
        QTest::newRow("24000x4000 zeros") << 24000u << 4000u;
    }
    void photoBombs()
    {
        QFETCH(quint32, width);
        QFETCH(quint32, height);
        const QByteArray png = zeroPng(width, height);
        QVERIFY(png.size() < 2 * MiB);
        const qint64 pid = run.process().processId();
        const qint64 residentBefore = procStatus(pid, "VmRSS");
        const qint64 peakBefore = procStatus(pid, "VmHWM");
        QVERIFY(residentBefore > 0 && peakBefore > 0);

        DTO request = photoRequest(png);
        request.insert("FN", "image_trCreate");
        bob.send(request);
        DTO answer;
        QVERIFY2(bob.waitForFn("image_saCreate", &answer, 60000), "no answer");
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        const qint64 peakAfter = procStatus(pid, "VmHWM");
        QVERIFY2(peakAfter <= qMax(peakBefore, residentBefore + 64 * 1024),
                 qPrintable(QString("peak %1 kB, before %2 kB resident").arg(peakAfter).arg(residentBefore)));
        QVERIFY(procStatus(pid, "VmRSS") <= residentBefore + 64 * 1024);
        QCOMPARE(scalar("SELECT COUNT(*) FROM images WHERE id > 1").toLongLong(), 0);
        // Refused at its header, not for want of a face once decoded.
        const QByteArray refusal =
            QString("Photo refused: %1 bytes, %2x%3 pixels").arg(png.size()).arg(width).arg(height).toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(countIn(run, refusal) == 1, refusal.constData(), 30000);
    }

    // A photo file as large as allowed (16 MiB, 22.4 MB as Base64) is within
    // what a request's text may hold: it reaches the photo's own checks
    // (here its header's pixels) instead of ending the connection.
    void largestPhotoFileReachesItsChecks()
    {
        QByteArray file = zeroPng(8000, 8000);
        file.append(QByteArray(16 * int(MiB) - file.size(), 'z'));
        DTO request = photoRequest(file);
        request.insert("FN", "image_trCreate");
        bob.send(request);
        DTO answer;
        QVERIFY2(bob.waitForFn("image_saCreate", &answer, 60000), "no answer");
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        const QByteArray refusal =
            QString("Photo refused: %1 bytes, 8000x8000 pixels").arg(file.size()).toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(countIn(run, refusal) == 1, refusal.constData(), 30000);
        QCOMPARE(bob.ask("userSession_trPing").value("RES"), QJsonValue(true));
    }

    // A photo of the largest side allowed is searched for faces at a bounded
    // size: the search doubles the picture, and at full size it cost 0.8 GB.
    void largePhotoIsSearchedInBoundedMemory()
    {
        const QByteArray png = zeroPng(4096, 4096, 3);
        const qint64 pid = run.process().processId();
        const qint64 before = qMax(procStatus(pid, "VmHWM"), procStatus(pid, "VmRSS"));
        DTO request = photoRequest(png);
        request.insert("FN", "image_trCreate");
        bob.send(request);
        DTO answer;
        QVERIFY2(bob.waitForFn("image_saCreate", &answer, 120000), "no answer");
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000); // no face in it
        const qint64 grown = procStatus(pid, "VmHWM") - before;
        QVERIFY2(grown < 320 * 1024, qPrintable(QString("the peak grew by %1 kB").arg(grown)));
        QCOMPARE(scalar("SELECT COUNT(*) FROM images WHERE id > 1").toLongLong(), 0);
    }

    // Bob's copy of a camera holds its source with the password masked, yet
    // reads the administrator's pipeline, also after a restart. (Last: the
    // sync removes bob's own cameras, and the server restarts.)
    void syncedCopyHoldsNoPasswordYetShowsTheCamera()
    {
        const QString withPassword = QString(camera.url()).replace("rtsp://", "rtsp://viewer:gat3Pw@");
        const DTO created = createCamera(admin, "gate", withPassword, true, rtspType);
        QVERIFY2(created.value("RES") == QJsonValue(true), created.data().constData());
        const qlonglong gate = created.value("entry").toObject().value("id").toVariant().toLongLong();
        QCOMPARE(bob.ask("device_trSyncData").value("RES"), QJsonValue(true));
        const qlonglong copy =
            scalar("SELECT id FROM device WHERE rstIdOwner = 3 AND deviceName = 'gate'").toLongLong();
        QVERIFY(copy > 1);
        const auto copyRow = [&] { return QString("SELECT %2 FROM device WHERE id = %1").arg(copy); };
        const auto gateKey = [&]
        { return scalar(QString("SELECT ctxProducerKey FROM device WHERE id = %1").arg(gate)); };
        for (int round = 0; round < 2; ++round)
        {
            QCOMPARE(scalar(copyRow().arg("source")).toString(),
                     QString(camera.url()).replace("rtsp://", "rtsp://viewer:***@"));
            QVERIFY(!gateKey().toString().isEmpty());
            QCOMPARE(scalar(copyRow().arg("ctxProducerKey")), gateKey());
            QVERIFY2(waitForPipelineOf(copy), qPrintable(QString("round %1").arg(round)));
            if (round == 1)
                break;
            // Start-up groups the copy with the camera again.
            admin.disconnect();
            bob.disconnect();
            QCOMPARE(run.stop(SIGTERM, 60000), 0);
            run.writeSettings({{"server/isFirstRun", true}}); // written false again once started
            VERIFY_TOLD(run.startQuietOn(port), run.standardError());
            QVERIFY(admin.signIn(port, "admin"));
            QVERIFY(bob.signIn(port, "user1"));
        }
        QVERIFY(
            scalar("SELECT COUNT(*) FROM device WHERE rstIdOwner = 3 AND source LIKE '%gat3Pw%'").toInt() ==
            0);
    }
};

QTEST_GUILESS_MAIN(TestHostileRequests)
#include "tst_hostileRequests.moc"

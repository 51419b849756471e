// The "youtubeSettings" controller on a harness server over loopback,
// signed in as "user1" (user id 3), with two real camera pipelines made from
// generated clips: which live producers get stop and start for each kind of
// change (watched on the producers' own signals), what is refused before any
// signal, and one switch-on that streams to an RTMP listener on loopback and
// one switch-off that ends it.
#include "FreePort.h"
#include "RtmpListener.h"
#include "ServerHarness.h"
#include "TestMedia.h"
#include "ToldFailure.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/YouTubeStreamProducer.h"

#include <QJsonArray>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef CORVANE_YOUTUBE_DRIVER
#define CORVANE_YOUTUBE_DRIVER "QSQLITE"
#endif

using VexoCore::DTO;
using VexoStreamer::ContextProducerManager;
using VexoStreamer::YouTubeStreamProducer;

namespace
{
constexpr int User1 = 3;
constexpr int User2 = 4;
const QString StreamKey = QStringLiteral("live-key-7f3a");

ContextProducerManager* pipelines()
{
    return SpSingleton<ContextProducerManager>::handle().data();
}

// A TCP port on 127.0.0.1 that is bound but never listens: connections to it
// are refused, and no other test picks it while this object lives.
class RefusingPort
{
public:
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd;
    quint16 m_port = 0;
};

// Stop and start signals of one pipeline's live producer.
struct LiveSpy
{
    std::shared_ptr<VexoStreamer::ContextProducer> pipeline;
    std::unique_ptr<QSignalSpy> starts;
    std::unique_ptr<QSignalSpy> stops;

    YouTubeStreamProducer* producer() const { return pipeline->youTubeStreamProducer().data(); }
    void watch()
    {
        starts = std::make_unique<QSignalSpy>(producer(), &YouTubeStreamProducer::startSignal);
        stops = std::make_unique<QSignalSpy>(producer(), &YouTubeStreamProducer::stopSignal);
    }
    void clear()
    {
        starts->clear();
        stops->clear();
    }
};
} // namespace

class TestYoutubeSettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> user1;
    QTemporaryDir dir;
    RefusingPort refusing;
    QString closedUrl;
    LiveSpy live1;
    LiveSpy live2;
    // user1's cameras: on pipeline 1, on pipeline 2, disabled (key of
    // pipeline 1); user2's camera on pipeline 2.
    QMap<QString, qint64> cameras;

    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params = {})
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }

    std::shared_ptr<VexoStreamer::ContextProducer> makePipeline(const QString& clip)
    {
        auto pipeline = pipelines()->createContextProducer(
            QJsonObject{{"source", clip},
                        {"deviceTypeCode", VexoStreamer::ReaderStreamProducer::VideoFile},
                        {"producersForRun", QJsonArray{}}});
        const QString key = QString::fromStdString(pipeline->key());
        QDeadlineTimer deadline(20000);
        while (!pipelines()->contains(key) && !deadline.hasExpired())
            QTest::qWait(50);
        return pipelines()->contains(key) ? pipeline : nullptr;
    }

    qint64 addCamera(const QString& name, int owner, bool enabled, const LiveSpy& live)
    {
        harness->db()->execUpdate(
            "INSERT INTO device (rstIdOwner, rstIdDeviceType, deviceName, uid, source, enabled, "
            "ctxProducerKey) "
            "SELECT :owner, id, :name, :name, :source, :enabled, :key FROM deviceType WHERE code = 2",
            {{":owner", owner},
             {":name", name},
             {":source", "rtsp://127.0.0.1:9/" + name},
             {":enabled", enabled},
             {":key", QString::fromStdString(live.pipeline->key())}});
        return scalar("SELECT id FROM device WHERE deviceName = :name", {{":name", name}}).toLongLong();
    }

    // The camera id of a name ("none" is device row 1, "missing" no row).
    qint64 camera(const QString& name) const
    {
        if (name == "none")
            return 1;
        if (name == "missing")
            return 999999;
        return cameras.value(name);
    }

    void setStored(qint64 cameraId, bool on, const QString& key)
    {
        harness->db()->execUpdate(
            "UPDATE youtubeSettings SET rstIDStreamDevice = :c, isStreamDeviceOnYoutube = :on, "
            "serverURL = :url, streamKey = :key, access_token = '' WHERE rstIdOwner = :o",
            {{":c", cameraId}, {":on", on}, {":url", closedUrl}, {":key", key}, {":o", User1}});
    }

    QString storedState()
    {
        QSqlQuery q =
            harness->db()->execSelect("SELECT rstIDStreamDevice, isStreamDeviceOnYoutube, serverURL, "
                                      "streamKey, access_token FROM youtubeSettings WHERE rstIdOwner = :o",
                                      {{":o", User1}});
        if (!q.next())
            return "<no row>";
        return QString("%1 %2 %3 %4 %5")
            .arg(q.value(0).toLongLong())
            .arg(q.value(1).toBool() ? "on" : "off")
            .arg(q.value(2).toString(), q.value(3).toString(), q.value(4).toString());
    }

    DTO update(const QJsonObject& values)
    {
        return user1->ask("youtubeSettings_trUpdate", DTO{{"values", values}});
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_YOUTUBE_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        QVERIFY(dir.isValid());
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        user1 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*user1, "user1"));
        QVERIFY(refusing.port() != 0);
        closedUrl = QString("rtmp://127.0.0.1:%1/live2").arg(refusing.port());

        QString error;
        for (const char* name : {"one.mp4", "two.mp4"})
            QVERIFY2(PipelineTest::TestMedia::h264Clip(dir.filePath(name), 320, 240, 25, 20, false, &error),
                     qPrintable(error));
        live1.pipeline = makePipeline(dir.filePath("one.mp4"));
        live2.pipeline = makePipeline(dir.filePath("two.mp4"));
        QVERIFY(live1.pipeline && live2.pipeline);
        live1.watch();
        live2.watch();
        cameras["own1"] = addCamera("own1", User1, true, live1);
        cameras["own2"] = addCamera("own2", User1, true, live2);
        cameras["ownOff"] = addCamera("ownOff", User1, false, live1);
        cameras["other"] = addCamera("other", User2, true, live2);
        for (qint64 id : cameras)
            QVERIFY(id > 1);
    }
    void cleanupTestCase()
    {
        live1 = LiveSpy();
        live2 = LiveSpy();
        user1.reset();
        harness.reset();
    }

    // One update against the stored row: which live producers get stop and
    // start, what the row holds afterwards.
    void switchReachesTheLiveProducers_data()
    {
        QTest::addColumn<QString>("storedCamera");
        QTest::addColumn<bool>("storedOn");
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stops");  // pipelines told to stop: "1", "2", ""
        QTest::addColumn<QString>("starts"); // pipeline told to start: "1", "2", ""
        QTest::addColumn<QString>("startKey");
        const auto id = [this](const char* name) { return double(camera(name)); };
        QTest::newRow("switch on, own enabled camera")
            << "none" << false
            << QJsonObject{{"isStreamDeviceOnYoutube", true}, {"rstIDStreamDevice", id("own1")}} << 0 << ""
            << "1"
            << "k1";
        QTest::newRow("switch off") << "own1" << true << QJsonObject{{"isStreamDeviceOnYoutube", false}} << 0
                                    << "1"
                                    << ""
                                    << "";
        QTest::newRow("other camera while on")
            << "own1" << true << QJsonObject{{"rstIDStreamDevice", id("own2")}} << 0 << "1"
            << "2"
            << "k1";
        QTest::newRow("other key while on") << "own1" << true << QJsonObject{{"streamKey", "k2"}} << 0 << "1"
                                            << "1"
                                            << "k2";
        QTest::newRow("other server URL while on")
            << "own1" << true << QJsonObject{{"serverURL", QString(closedUrl).replace("rtmp:", "rtmps:")}}
            << 0 << "1"
            << "1"
            << "k1";
        QTest::newRow("same values as stored") << "own1" << true
                                               << QJsonObject{{"isStreamDeviceOnYoutube", true},
                                                              {"rstIDStreamDevice", id("own1")},
                                                              {"streamKey", "k1"}}
                                               << 0 << ""
                                               << ""
                                               << "";
        QTest::newRow("change while off, staying off")
            << "own1" << false << QJsonObject{{"streamKey", "k3"}} << 0 << "1"
            << ""
            << "";
        QTest::newRow("switch on with the default no-camera row")
            << "none" << false << QJsonObject{{"isStreamDeviceOnYoutube", true}} << 0 << ""
            << ""
            << "";
        QTest::newRow("switch on a disabled camera")
            << "own1" << true << QJsonObject{{"rstIDStreamDevice", id("ownOff")}} << 0 << "1"
            << ""
            << "";
        QTest::newRow("tokens only") << "own1" << true
                                     << QJsonObject{{"access_token", "tok-4411"},
                                                    {"refresh_token", "ref-9922"}}
                                     << 0 << ""
                                     << ""
                                     << "";
        QTest::newRow("missing camera while on")
            << "own1" << true << QJsonObject{{"rstIDStreamDevice", id("missing")}} << 14000 << ""
            << ""
            << "";
        QTest::newRow("another owner's camera while on")
            << "own1" << true << QJsonObject{{"rstIDStreamDevice", id("other")}} << 14000 << ""
            << ""
            << "";
        QTest::newRow("another owner's camera while off")
            << "none" << false << QJsonObject{{"rstIDStreamDevice", id("other")}} << 14000 << ""
            << ""
            << "";
        QTest::newRow("stored camera of another owner switched on")
            << "other" << false << QJsonObject{{"isStreamDeviceOnYoutube", true}} << 14000 << ""
            << ""
            << "";
        QTest::newRow("server URL not rtmp")
            << "own1" << true << QJsonObject{{"serverURL", "http://127.0.0.1/live2"}} << 4000 << ""
            << ""
            << "";
        QTest::newRow("server URL with a login")
            << "own1" << true << QJsonObject{{"serverURL", "rtmp://u:p@127.0.0.1/live2"}} << 4000 << ""
            << ""
            << "";
        QTest::newRow("server URL with a query")
            << "own1" << true << QJsonObject{{"serverURL", "rtmp://127.0.0.1/live2?x=1"}} << 4000 << ""
            << ""
            << "";
        QTest::newRow("server URL as a number")
            << "own1" << true << QJsonObject{{"serverURL", 5}} << 4000 << ""
            << ""
            << "";
        QTest::newRow("empty server URL while off")
            << "own1" << false << QJsonObject{{"serverURL", ""}} << 0 << "1"
            << ""
            << "";
    }
    void switchReachesTheLiveProducers()
    {
        QFETCH(QString, storedCamera);
        QFETCH(bool, storedOn);
        QFETCH(QJsonObject, values);
        QFETCH(int, code);
        QFETCH(QString, stops);
        QFETCH(QString, starts);
        QFETCH(QString, startKey);
        // A stored camera of another owner ("other") is set behind the controller's back.
        setStored(camera(storedCamera), storedOn, "k1");
        const QString before = storedState();
        live1.clear();
        live2.clear();

        const DTO answer = update(values);
        if (code == 0)
            QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        else
        {
            QCOMPARE(answer.value("RES").toBool(), false);
            QCOMPARE(answer.value("ERRCODE").toInt(), code);
            QCOMPARE(storedState(), before);
        }
        // The signals are emitted before the answer is sent.
        QCOMPARE(live1.stops->count(), stops == "1" ? 1 : 0);
        QCOMPARE(live2.stops->count(), stops == "2" ? 1 : 0);
        QCOMPARE(live1.starts->count(), starts == "1" ? 1 : 0);
        QCOMPARE(live2.starts->count(), starts == "2" ? 1 : 0);
        QSignalSpy* started = starts == "1"   ? live1.starts.get()
                              : starts == "2" ? live2.starts.get()
                                              : nullptr;
        if (started)
        {
            const SpDto message = started->at(0).at(0).value<SpDto>();
            QCOMPARE(message->value("streamKey").toString(), startKey);
            QCOMPARE(message->value("serverURL").toString(),
                     values.contains("serverURL") ? values.value("serverURL").toString() : closedUrl);
        }
        if (code != 0)
            return;
        // The row holds the values.
        QSqlQuery q = harness->db()->execSelect(
            "SELECT rstIDStreamDevice, isStreamDeviceOnYoutube FROM youtubeSettings WHERE rstIdOwner = :o",
            {{":o", User1}});
        QVERIFY(q.next());
        if (values.contains("rstIDStreamDevice"))
            QCOMPARE(q.value(0).toLongLong(), qint64(values.value("rstIDStreamDevice").toDouble()));
        if (values.contains("isStreamDeviceOnYoutube"))
            QCOMPARE(q.value(1).toBool(), values.value("isStreamDeviceOnYoutube").toBool());
    }

    // Pipeline 2 is shared by user1's "own2" and user2's "other", and has one
    // live output. While user2 streams "other", user1 may not send that
    // output elsewhere, and user1 switching his own stream off hands the
    // output back to user2's stream rather than stopping it.
    void sharedLiveOutputStaysWithTheOtherOwner()
    {
        const auto setUser2 = [this](bool on)
        {
            harness->db()->execUpdate(
                "UPDATE youtubeSettings SET rstIDStreamDevice = :c, isStreamDeviceOnYoutube = :on, "
                "serverURL = :url, streamKey = 'theirs' WHERE rstIdOwner = :o",
                {{":c", camera("other")}, {":on", on}, {":url", closedUrl}, {":o", User2}});
        };
        setUser2(true);
        setStored(camera("own1"), true, "mine");
        live1.clear();
        live2.clear();
        DTO answer = update({{"rstIDStreamDevice", double(camera("own2"))}});
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        QCOMPARE(live2.starts->count() + live2.stops->count() + live1.stops->count(), 0);

        // user1's own stream on the shared pipeline (stored while user2's was off), switched off.
        setStored(camera("own2"), true, "mine");
        live2.clear();
        answer = update({{"isStreamDeviceOnYoutube", false}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QVERIFY(live2.starts->count() >= 1);
        const SpDto last = live2.starts->last().at(0).value<SpDto>();
        QCOMPARE(last->value("streamKey").toString(), QString("theirs"));

        // Nobody else streaming: off is off.
        setUser2(false);
        setStored(camera("own2"), true, "mine");
        live2.clear();
        answer = update({{"isStreamDeviceOnYoutube", false}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QCOMPARE(live2.stops->count(), 1);
        QCOMPARE(live2.starts->count(), 0);
    }

    void secretsNeverReachTheLog()
    {
        harness->log().clear();
        setStored(camera("own1"), false, "k1");
        DTO answer =
            update({{"streamKey", "sk-55aa"}, {"access_token", "tok-66bb"}, {"refresh_token", "ref-77cc"}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        answer = user1->ask("youtubeSettings_trInfo");
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        // The owner gets them back; the log never holds them.
        QCOMPARE(answer.value("entry").toObject().value("streamKey").toString(), QString("sk-55aa"));
        QVERIFY(!harness->log().lines().isEmpty());
        for (const char* secret : {"sk-55aa", "tok-66bb", "ref-77cc"})
            QVERIFY2(harness->log().lines().filter(secret).isEmpty(), secret);
    }

    void updateWritesOnlyTheRequestersRow()
    {
        const qint64 otherRow =
            scalar("SELECT id FROM youtubeSettings WHERE rstIdOwner = :o", {{":o", User2}}).toLongLong();
        const DTO answer = update({{"id", double(otherRow)}, {"channelName", "mine"}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QCOMPARE(scalar("SELECT channelName FROM youtubeSettings WHERE rstIdOwner = :o", {{":o", User1}})
                     .toString(),
                 QString("mine"));
        QVERIFY(scalar("SELECT channelName FROM youtubeSettings WHERE rstIdOwner = :o", {{":o", User2}})
                    .toString() != "mine");
    }

    // Switching on streams the camera to the RTMP server; switching off ends it.
    void streamsToAnRtmpListener()
    {
        const QString file = dir.filePath("live.flv");
        RtmpListener listener(file, "live2", StreamKey);
        QVERIFY(listener.listening());
        harness->log().clear();
        setStored(1, false, "");

        DTO answer = update({{"isStreamDeviceOnYoutube", true},
                             {"rstIDStreamDevice", double(camera("own1"))},
                             {"serverURL", listener.serverUrl()},
                             {"streamKey", StreamKey}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QTRY_VERIFY_WITH_TIMEOUT(live1.producer()->isStarted(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 40000, 30000);

        answer = update({{"isStreamDeviceOnYoutube", false}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!live1.producer()->isStarted(), 20000);
        // The publisher went away: the listener finishes its file and ends.
        QVERIFY(listener.endsWithin(20000));
        QCOMPARE(listener.process().exitStatus(), QProcess::NormalExit);

        const QJsonObject probe = PipelineTest::TestMedia::probe(file);
        QStringList codecs;
        for (const QJsonValue& stream : probe.value("streams").toArray())
            codecs << stream.toObject().value("codec_name").toString();
        codecs.sort();
        QCOMPARE(codecs, (QStringList{"aac", "h264"}));
        QVERIFY(probe.value("format").toObject().value("duration").toString().toDouble() > 1.0);
        VERIFY_TOLD(harness->log().lines().filter(StreamKey).isEmpty(), harness->log().lines().join('\n'));
    }

    // Last: a user whose row is gone.
    void withoutASettingsRow()
    {
        harness->db()->execUpdate("DELETE FROM youtubeSettings WHERE rstIdOwner = :o", {{":o", User1}});
        DTO answer = user1->ask("youtubeSettings_trInfo");
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        answer = update({{"channelName", "x"}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 14001);
    }
};

QTEST_GUILESS_MAIN(TestYoutubeSettings)
#include "tst_youtubeSettings.moc"

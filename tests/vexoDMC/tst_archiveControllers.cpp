// The archive page's index of recordings and the archive stream controller:
// which recording covers a moment and which comes next (a table of moments
// inside recordings, in gaps, before the first and after the last, at
// midnight); the stream controller over the network thread and a loopback
// server: its requests, the stream map, the answers it passes on, and the
// SDP files it writes (only for its own braced-UUID keys, in one folder,
// without moving the working directory).
#include "FakeRelayServer.h"
#include "TestAppFolder.h"

#include "vexoClientController/controller/ControllerBase.h"
#include "vexoCore/BootstrapBase.h"
#include "vexoDMC/HandleRecievedMessages.h"
#include "vexoDMC/VexoClientNetworkSimple.h"
#include "vexoDMC/client/controllers/ArchiveLocalPlayerController.h"
#include "vexoDMC/client/controllers/ArchivePlayerController.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using ClientController::ArchiveLocalPlayerController;
using ClientController::ArchivePlayerController;

namespace
{
// Local midnight of a fixed day.
const double kMidnight = double(QDateTime(QDate(2026, 3, 29), QTime(0, 0)).toMSecsSinceEpoch());

// The file path is derived from the name, "A" giving "/v/A.mp4", so a test that knows the expected
// name can also check that the rest of the row came back with it. Times are milliseconds since the
// epoch, held as doubles.
QJsonObject row(const char* name, int type, double device, double start, double end)
{
    return QJsonObject{{"name", name},     {"type", type}, {"rstIDDevice", device},
                       {"dtStart", start}, {"dtEnd", end}, {"filePath", QString("/v/%1.mp4").arg(name)}};
}

// A file that can't be opened gives empty bytes, which never equal the non-empty content the tests
// expect.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The index tests need only a local object filled by fill(). The stream tests share one server and
// one network thread, so streamRequests clears the received messages before it counts.
class TestArchiveControllers : public QObject
{
    Q_OBJECT

    // One device's day (7) and a second device (8) that covers all of it.
    static void fill(ArchiveLocalPlayerController& index)
    {
        // Relative to midnight in seconds, device 7 has A from -60 to 0, F from 25 to 60 with B
        // from 30 to 40 inside it, C from 120 to 180, then G from 300 to 310 and E from 300 to
        // 360. The gaps between them are what the searches must report as empty.
        const double m = kMidnight;
        index.addItem(row("A", 1, 7, m - 60000, m));         // ends exactly at midnight
        index.addItem(row("F", 1, 7, m + 25000, m + 60000)); // a timelapse ...
        index.addItem(row("B", 2, 7, m + 30000, m + 40000)); // ... with an event inside
        index.addItem(row("C", 1, 7, m + 120000, m + 180000));
        // If D were kept, it would cover m + 200000, a moment that intervalSearches expects to lie
        // in a gap. C has to be added first, as the earlier row is the one that stays.
        index.addItem(row("D", 1, 7, m + 120000, m + 900000)); // same start as C: not indexed
        index.addItem(row("E", 3, 7, m + 300000, m + 360000)); // long timelapse
        // Unlike C and D, which share a type, E and G have different types and are both kept
        // despite their equal start.
        index.addItem(row("G", 2, 7, m + 300000, m + 310000)); // event with E's start
        // Kept, this row would cover every gap of device 7.
        index.addItem(row("X", 9, 7, m - 1e7, m + 1e7));       // unknown type: not indexed
        // Z spans the whole day for the other device, so a search that mixed up devices would find
        // it in the gaps of device 7.
        index.addItem(row("Z", 1, 8, m - 1e7, m + 1e7));
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<SpDto>("SpDto");
        m_app.reset(new TestAppFolder("vexoDesktopMediaClient.conf"));
        VexoCore::BootstrapBase::setRootFolder(m_app->root());
        QVERIFY(m_server.listen());
        m_network.reset(new VexoDesktopMediaClient::VexoClientNetworkSimple);
        m_network->setHandleReceivedMessages(QSharedPointer<VexoDesktopMediaClient::HandleRecievedMessages>(
            new VexoDesktopMediaClient::HandleRecievedMessages));
        m_network->setParam("host", "127.0.0.1");
        m_network->setParam("port", m_server.port());
        m_network->setDefaultActionAfterConnected(QString());
        ClientController::ControllerBase::setClientNetwork(m_network);
        // Attached before the start, so that an initFinished sent right away is still counted.
        QSignalSpy ready(m_network.data(), &VexoCore::VexoThreadBase::initFinished);
        m_network->start();
        QVERIFY(QTest::qWaitFor([&] { return ready.count() > 0; }, 10000));
        emit m_network->makeConnectionSignal();
        // The stream tests send from the server's side, which needs a connected client.
        QVERIFY(QTest::qWaitFor([&] { return m_server.clientCount() > 0; }, 10000));
    }

    void cleanupTestCase()
    {
        // The thread has to end before the last references to its object are dropped.
        m_network->quitAndWait();
        ClientController::ControllerBase::setClientNetwork({});
        m_network.reset();
        VexoCore::BootstrapBase::setRootFolder(QString());
        m_app.reset();
    }

    // A recording covers both its start and its end. The next one is the nearest whose start is at
    // or after the moment, so at a recording's exact start both answers can be the same row.
    void intervalSearches_data()
    {
        QTest::addColumn<double>("device");
        QTest::addColumn<double>("moment");
        QTest::addColumn<QString>("covering");
        QTest::addColumn<QString>("next");
        const double m = kMidnight;
        QTest::newRow("before the first") << 7.0 << m - 120000 << ""
                                          << "A";
        QTest::newRow("first's start") << 7.0 << m - 60000 << "A"
                                       << "A";
        QTest::newRow("inside the first") << 7.0 << m - 30000 << "A"
                                          << "F";
        QTest::newRow("midnight, first's end") << 7.0 << m << "A"
                                               << "F";
        // One millisecond after A's inclusive end nothing covers the moment any more.
        QTest::newRow("gap after midnight") << 7.0 << m + 1 << ""
                                            << "F";
        QTest::newRow("timelapse before its event") << 7.0 << m + 26000 << "F"
                                                    << "B";
        // Both F (25000 to 60000) and B (30000 to 40000) contain 35000; the event is preferred to
        // the timelapse around it.
        QTest::newRow("event inside a timelapse") << 7.0 << m + 35000 << "B"
                                                  << "C";
        // B has the latest start before this moment but ended at 40000. The search must not stop
        // there, since F still runs until 60000.
        QTest::newRow("timelapse after its event") << 7.0 << m + 50000 << "F"
                                                   << "C";
        QTest::newRow("end of a recording") << 7.0 << m + 180000 << "C"
                                            << "G";
        // G and E both start at 300000, and the event is the one expected as next.
        QTest::newRow("in a gap: first row of a start") << 7.0 << m + 200000 << ""
                                                        << "G";
        QTest::newRow("tie of starts: the event") << 7.0 << m + 300000 << "G"
                                                  << "G";
        // G ended at 310000 while E, with the same start, runs until 360000, so the tie must not
        // hide E. No start lies at or after this moment, hence no next recording.
        QTest::newRow("timelapse after a tied event") << 7.0 << m + 330000 << "E"
                                                      << "";
        QTest::newRow("after the last") << 7.0 << m + 400000 << ""
                                        << "";
        // Z covers the moment but began long before it, so it does not count as next.
        QTest::newRow("another device") << 8.0 << m + 400000 << "Z"
                                        << "";
        QTest::newRow("unknown device") << 9.0 << m << ""
                                        << "";
    }
    void intervalSearches()
    {
        QFETCH(double, device);
        QFETCH(double, moment);
        QFETCH(QString, covering);
        QFETCH(QString, next);
        ArchiveLocalPlayerController index;
        fill(index);
        const QJsonObject found = index.findInterval(device, moment);
        QCOMPARE(found.value("name").toString(), covering);
        // A missing name also reads as an empty string, so the name check alone would accept a row
        // without a name. This one demands a truly empty object when nothing covers the moment.
        QCOMPARE(found.isEmpty(), covering.isEmpty());
        if (!found.isEmpty())
            QCOMPARE(found.value("filePath").toString(), "/v/" + covering + ".mp4"); // the whole row
        QCOMPARE(index.findNearestRightBoundInterval(device, moment).value("name").toString(), next);
    }

    void clearedIndexFindsNothing()
    {
        ArchiveLocalPlayerController index;
        fill(index);
        index.clearAllMaps();
        QVERIFY(index.findInterval(7, kMidnight).isEmpty());
        // This moment lies before every start in the index, so a filled index would answer with A;
        // an empty answer shows that the rows are gone.
        QVERIFY(index.findNearestRightBoundInterval(7, kMidnight - 1e8).isEmpty());
    }

    // What the player is given for a row's path: the administrator's rows
    // hold absolute paths, other users' rows paths below the archive folder,
    // which are found in the archive folder that the settings file of the
    // media server on this computer names; with no such server or folder the
    // recording is not here (and the page says it lies on the server's disk).
    void localPlaybackFindsTheRowsFile_data()
    {
        QTest::addColumn<QString>("rowPath");    // "<base>" stands for the archive folder
        QTest::addColumn<QString>("serverBase"); // "" for no settings file of a media server here
        QTest::addColumn<QString>("address");    // the file the player's address names, "" for none
        QTest::addColumn<bool>("here");
        const QString file = "<base>/events/cam_1.flv";
        QTest::newRow("absolute, as the administrator sees it") << file << "<base>" << file << true;
        // An absolute path needs no archive folder, so the missing settings file makes no
        // difference.
        QTest::newRow("absolute, no media server here") << file << "" << file << true;
        QTest::newRow("below the archive folder") << "events/cam_1.flv"
                                                  << "<base>" << file << true;
        QTest::newRow("below the archive folder, no media server here") << "events/cam_1.flv"
                                                                        << ""
                                                                        << "" << false;
        // An address is still built although no file lies there: fileUrl only joins the paths, and
        // fileIsHere is what tells whether the recording can be opened.
        QTest::newRow("below another archive folder") << "events/cam_1.flv"
                                                      << "<base>/other"
                                                      << "<base>/other/events/cam_1.flv" << false;
        QTest::newRow("absolute, missing") << "<base>/events/cam_9.flv"
                                           << "<base>"
                                           << "<base>/events/cam_9.flv" << false;
        QTest::newRow("empty") << ""
                               << "<base>"
                               << "" << false;
    }
    // Builds a real archive folder with one recording, writes or leaves out the server's settings
    // file, and then compares fileIsHere and fileUrl with the row.
    void localPlaybackFindsTheRowsFile()
    {
        QFETCH(QString, rowPath);
        QFETCH(QString, serverBase);
        QFETCH(QString, address);
        QFETCH(bool, here);
        QTemporaryDir archive;
        QVERIFY(archive.isValid());
        QVERIFY(QDir(archive.path()).mkpath("events"));
        {
            // The block closes the file, so its three bytes are on disk before anything reads
            // them.
            QFile file(archive.filePath("events/cam_1.flv"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("FLV") == 3);
        }
        // The text is taken by value because replace() changes the string it is called on.
        const auto withBase = [&](QString text) { return text.replace("<base>", archive.path()); };
        const QString serverSettings = m_app->etcDir() + "/corvane.conf";
        // This class has no init() to clear the file between rows, so the test removes it itself,
        // at the start and again at the end.
        QFile::remove(serverSettings);
        if (!serverBase.isEmpty())
        {
            // The settings object writes its value out when the block ends, before the controller
            // looks for the archive folder.
            QSettings file(serverSettings, QSettings::IniFormat);
            file.setValue("generalSettings/videoBasePath", withBase(serverBase));
        }
        ArchiveLocalPlayerController files;
        QCOMPARE(files.fileIsHere(withBase(rowPath)), here);
        const QString url = files.fileUrl(withBase(rowPath));
        // The expected address is built with QUrl as well, so both sides have the same scheme and
        // the same escaping of special characters.
        QCOMPARE(url, address.isEmpty() ? QString() : QUrl::fromLocalFile(withBase(address)).toString());
        if (here)
            QCOMPARE(fileBytes(QUrl(url).toLocalFile()), QByteArray("FLV"));
        QFile::remove(serverSettings);
    }

    // Requests go out with the controller's name; play, pause and jump only
    // for the item's own streams; the jump returns what it sent.
    void streamRequests()
    {
        ArchivePlayerController player;
        QCOMPARE(player.getStremKeyByIDDevice(3), QString());
        m_server.clearReceived();

        VexoCore::DTO create{{"rstIDDevice", 3}};
        player.trCreateVideo(create);
        QVERIFY(QTest::qWaitFor(
            [&] { return !m_server.messagesWithFn("archivePlayer_trCreateVideo").isEmpty(); }, 10000));
        const QString key =
            m_server.messagesWithFn("archivePlayer_trCreateVideo").first().value("streamKey").toString();
        // QUuid also accepts the form without braces, so the opening brace is checked separately.
        QVERIFY(!QUuid(key).isNull() && key.startsWith('{'));
        QCOMPARE(player.getStremKeyByIDDevice(3), key);
        QCOMPARE(player.getStremKeyByIDDevice(4), QString());

        // A well-formed key that this item never created. Play, pause and jump with it must not
        // reach the server, yet the jump still returns an object with a request id.
        VexoCore::DTO strange{{"streamKey", "{00000000-0000-0000-0000-000000000001}"}};
        player.trPlayVideo(strange);
        player.trPauseVideo(strange);
        const QJsonObject strangeJump = player.trJumpVideo(strange);
        QVERIFY(!strangeJump.value("_requestId").toString().isEmpty());

        VexoCore::DTO own{{"streamKey", key}, {"position", 0.5}};
        player.trPlayVideo(own);
        const QJsonObject jump = player.trJumpVideo(own);
        // The jump is the last request sent, so once it has arrived the earlier ones have too, and
        // the counts below are final: one play, no pause and one jump, all from the item's own
        // key.
        QVERIFY(QTest::qWaitFor(
            [&] { return !m_server.messagesWithFn("archivePlayer_trJumpVideo").isEmpty(); }, 10000));
        // The id handed back to the caller is the one in the sent message, so the two can be
        // matched.
        QCOMPARE(m_server.messagesWithFn("archivePlayer_trJumpVideo").first().value("_requestId"),
                 jump.value("_requestId"));
        QCOMPARE(m_server.messagesWithFn("archivePlayer_trPlayVideo").size(), 1);
        QCOMPARE(m_server.messagesWithFn("archivePlayer_trPauseVideo").size(), 0);
        QCOMPARE(m_server.messagesWithFn("archivePlayer_trJumpVideo").size(), 1);

        VexoCore::DTO remove{{"streamKey", "{00000000-0000-0000-0000-000000000002}"}};
        player.trRemoveVideo(remove); // sent whether known or not
        QVERIFY(QTest::qWaitFor(
            [&] { return !m_server.messagesWithFn("archivePlayer_trRemoveVideo").isEmpty(); }, 10000));
        // Clearing the map makes the item forget the key it held for device 3.
        player.clearStreamMap();
        QCOMPARE(player.getStremKeyByIDDevice(3), QString());
    }

    // Answers and pushes from the server: which reach QML.
    void streamAnswers()
    {
        ArchivePlayerController player;
        ArchivePlayerController other;
        VexoCore::DTO create{{"rstIDDevice", 5}};
        player.trCreateVideo(create);
        const QString key = player.getStremKeyByIDDevice(5);
        const QString unknown = "{00000000-0000-0000-0000-000000000003}";
        QSignalSpy created(&player, &ArchivePlayerController::saCreateVideo);
        QSignalSpy played(&player, &ArchivePlayerController::saPlayVideo);
        QSignalSpy jumped(&player, &ArchivePlayerController::saJumpVideo);
        QSignalSpy removed(&player, &ArchivePlayerController::saRemoveVideo);
        QSignalSpy sdp(&player, &ArchivePlayerController::srNewSDP);

        // The message is taken by value, so the action's name can be added to it without changing
        // the caller's object.
        auto send = [&](const QString& action, QJsonObject message)
        {
            message.insert("FN", "archivePlayer_" + action);
            m_server.send(message);
        };
        // The first three answers must be dropped, each for one reason: another item's number, a
        // failed status, and a key this item did not make. The play and jump answers after them
        // fail on the unknown key.
        send("saCreateVideo", {{"_receiver", other.objectNumber()}, {"status", "OK"}, {"streamKey", key}});
        send("saCreateVideo",
             {{"_receiver", player.objectNumber()}, {"status", "ERROR"}, {"streamKey", key}});
        send("saCreateVideo",
             {{"_receiver", player.objectNumber()}, {"status", "OK"}, {"streamKey", unknown}});
        send("saPlayVideo", {{"streamKey", unknown}});
        send("saJumpVideo", {{"streamKey", unknown}});
        send("saCreateVideo", {{"_receiver", player.objectNumber()}, {"status", "OK"}, {"streamKey", key}});
        send("saPlayVideo", {{"streamKey", key}});
        send("saJumpVideo", {{"streamKey", key}, {"isFinal", true}});
        // A new SDP is passed on even for an unknown key, unlike the play and jump answers above.
        send("srNewSDP", {{"streamKey", unknown}});
        // Sent last on purpose: when its signal arrives, the messages before it have been handled,
        // so the counts are final. Of four create answers just one may have come through.
        send("saRemoveVideo", {{"streamKey", key}});
        QVERIFY(QTest::qWaitFor([&] { return removed.count() == 1; }, 10000));
        QCOMPARE(created.count(), 1);
        QCOMPARE(played.count(), 1);
        QCOMPARE(jumped.count(), 1);
        QCOMPARE(sdp.count(), 1);
        // The answer to a removal also takes the device's entry out of the stream map.
        QCOMPARE(player.getStremKeyByIDDevice(5), QString());
    }

    // One folder under the working directory, which stays where it was; a
    // second text replaces the first; keys the item did not make, or not in
    // the braced form, write nothing.
    void sdpFiles()
    {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        ArchivePlayerController player;
        VexoCore::DTO create{{"rstIDDevice", 1}};
        player.trCreateVideo(create);
        const QString key = player.getStremKeyByIDDevice(1);

        // Text that is only white space counts as no SDP: the returned path is empty.
        QCOMPARE(player.createSDPFile({{"streamKey", key}, {"sdp", "  \n"}}), QString());
        const QString longText = "v=0\nc=IN IP4 127.0.0.1\nm=video 5004 RTP/AVP 96\n";
        const QString path = player.createSDPFile({{"streamKey", key}, {"sdp", longText}});
        QCOMPARE(path, QDir(dir.path()).absoluteFilePath("sdp_archive/" + key + ".sdp"));
        QCOMPARE(QDir::currentPath(), QDir(dir.path()).absolutePath());
        // The second text is much shorter than the first, so any leftover of the old content would
        // show up in the byte comparison. The path stays the same because it depends on the key
        // alone.
        QCOMPARE(player.createSDPFile({{"streamKey", key}, {"sdp", "v=0\n"}}), path);
        QCOMPARE(fileBytes(path), QByteArray("v=0\n"));
        QCOMPARE(QDir::currentPath(), QDir(dir.path()).absolutePath());

        // Three keys that must write nothing: one that climbs out of the folder, a braced one the
        // item did not make, and the item's own key without its braces. A braced UUID has 38
        // characters, so mid(1, 36) leaves the part between them.
        for (const QString& bad : {QString("../escape"), QString("{00000000-0000-0000-0000-000000000009}"),
                                   key.mid(1, key.size() - 2)})
            QCOMPARE(player.createSDPFile({{"streamKey", bad}, {"sdp", longText}}), QString());
        QCOMPARE(QDir(dir.path() + "/sdp_archive").entryList(QDir::Files), QStringList{key + ".sdp"});
        // This is where "../escape" would have landed if the key had been joined to the folder
        // unchecked.
        QVERIFY(!QFile::exists(dir.path() + "/escape.sdp"));
        QDir::setCurrent(before);
    }

private:
    std::unique_ptr<TestAppFolder> m_app;
    FakeRelayServer m_server;
    VexoCore::SharedPointerEx<VexoDesktopMediaClient::VexoClientNetworkSimple> m_network;
};

#include "../vexoClientController/QmlTestMain.h"
// The test class is declared in a .cpp file, so the moc output has to be included here at the end,
// after the full class is known.
VEXO_QML_TEST_MAIN(TestArchiveControllers)
#include "tst_archiveControllers.moc"

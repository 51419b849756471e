// The camera search: USB enumeration over a fake device tree, ONVIF scanning
// through a fake helper program (a script at the path the statics name), the
// search threads writing "searchDevices" rows in a real database and pushing
// to clients signed in over loopback, the manager releasing ended searches.
#include "JsonLines.h"
#include "ServerHarness.h"
#include "TestMedia.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/BootstrapBase.h"
#include "vexoCore/singleton/SpSingleton.h"

#include "vexoDMS/ServerServices.h"
#include "vexoDMS/helper/RouteFix.h"
#include "vexoDMS/server/threads/onfivSearchEngine/HelperRunSlots.h"
#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchManager.h"
#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchThread.h"
#include "vexoDMS/server/threads/onfivSearchEngine/onvifSearch.h"
#include "vexoDMS/server/threads/onfivSearchEngine/usbCamSearch.h"
#include "vexoServerController/controller/ProgramServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace Corvane;

namespace
{
// These ids must fit the accounts the tests sign in as "admin" and "user1". The old row that
// adminSearchVerifiesStreamsFixesRoutesAndRetries inserts spells its owner as a plain 2, so a
// change of AdminId has to reach that statement too.
constexpr int AdminId = 2;
constexpr int User1Id = 3;

// The helper's folder in the harness's installation (valid while a harness runs).
QString helperDir()
{
    return VexoCore::BootstrapBase::programFolder() + "/../lib/3rdparty/onvif";
}

// A failed QVERIFY here only returns from this helper: the test is marked as failed but its next
// lines still run. Truncate replaces earlier content, and the file is closed, thus flushed, on
// return, so a helper started afterwards reads the whole text.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A fake sysfs / ALSA tree: "videoN" folders with "name" and "index".
struct FakeTree
{
    // The folder is removed together with the FakeTree, so the object has to outlive every scan
    // that uses its tree().
    QTemporaryDir dir;
    // The "/dev/videoN" paths that the probe given out by tree() answers true for.
    QStringList capturing;

    // addVideo("video0", "Cam One", 0, true) writes "Cam One" to v4l/video0/name and "0" to
    // v4l/video0/index, and lists "/dev/video0" as capturing. Both files end in a newline, as
    // sysfs files do, and the scan has to report the name without it.
    void addVideo(const QString& node, const QString& name, int index, bool capture)
    {
        writeFile(dir.filePath("v4l/" + node + "/name"), name.toUtf8() + "\n");
        writeFile(dir.filePath("v4l/" + node + "/index"), QByteArray::number(index) + "\n");
        if (capture)
            capturing.append("/dev/" + node);
    }
    void setPcm(const QByteArray& text) { writeFile(dir.filePath("pcm"), text); }
    UsbDeviceTree tree() const
    {
        // The lambda holds its own copy of the list, so the probe does not refer back to this
        // object. An addVideo() after tree() therefore does not change what an earlier tree
        // answers about capturing.
        const QStringList nodes = capturing;
        return UsbDeviceTree{dir.filePath("v4l").toStdString(), dir.filePath("pcm").toStdString(),
                             [nodes](const std::string& node)
                             { return nodes.contains(QString::fromStdString(node)); }};
    }
};

// One camera as the helper's scan lists it. The url is built from the ip, and the "connect" part
// of a scenario is keyed by exactly this url, so both must keep the same spelling.
QJsonObject scanEntry(const QString& urn, const QString& ip)
{
    return QJsonObject{{"hw", "Cam " + urn},
                       {"url", "http://" + ip + "/onvif/device_service"},
                       {"ip", ip},
                       {"manuf", "Maker"},
                       {"urn", urn}};
}

// A scenario holds the helper's answers as strings of JSON inside its own JSON, hence the turn
// into text. A value that is no object comes out as "{}".
QString text(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// One "searchDevices" row as rows() reads it. Row{} has an empty uid and source and state 0, which
// matters where a lookup finds nothing.
struct Row
{
    QString uid;
    int state;
    QString source;
    bool isNew;
    int owner;
};
} // namespace

// Each test gets its own installation, database, helper copy and running manager from init(), and
// cleanup() takes them down again. Only the clip and the empty device tree are shared by all
// tests.
class TestDeviceSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerHarness> harness;
    // Declared after the harness, so that it is destroyed first even when cleanup() did not
    // release it.
    VexoCore::SharedPointerEx<OnvifSearchManager> manager;
    QTemporaryDir media;
    QString clip;
    std::unique_ptr<FakeTree> emptyTree;

    // Removing the log and the running count makes helperRuns() and connectRuns() start from zero,
    // so a second call within a test counts only the runs after it.
    void writeScenario(const QJsonObject& scenario)
    {
        writeFile(helperDir() + "/tessary.scenario.json", QJsonDocument(scenario).toJson());
        QFile::remove(helperDir() + "/tessary.log");
        QFile::remove(helperDir() + "/tessary.running");
    }
    // The log is read afresh on every call, which is what lets the QTRY macros poll it while a
    // helper is still at work.
    QList<QJsonObject> helperRuns() const { return JsonLines::read(helperDir() + "/tessary.log"); }
    int connectRuns(const QString& ip, const QString& login = QString()) const
    {
        int n = 0;
        for (const QJsonObject& run : helperRuns())
            if (run.value("run") == "connect" && run.value("url").toString().contains("//" + ip + "/") &&
                (login.isEmpty() || run.value("login") == login))
                ++n;
        return n;
    }
    // Replaces the logins that a search tries on each camera. The row with id 1 is left alone,
    // here as in rows(), so an empty list removes every login but that row.
    void setLogins(const QList<QPair<QString, QString>>& logins)
    {
        QSqlQuery query(harness->db()->sqlDb());
        QVERIFY(query.exec("DELETE FROM devicePassword WHERE id > 1"));
        for (const auto& login : logins)
        {
            query.prepare(
                "INSERT INTO devicePassword (login, password, dtInsert, dtUpdate) VALUES (?, ?, 0, 0)");
            query.addBindValue(login.first);
            query.addBindValue(login.second);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
    }
    // Rows come by ascending id, so written[0] is the one inserted first. The filter on the owner
    // is what lets tests show that one user's search leaves nothing under another's id.
    QList<Row> rows(int owner) const
    {
        QList<Row> result;
        QSqlQuery query(harness->db()->sqlDb());
        query.prepare("SELECT onvifUID, state, source, isNew, rstIdOwner FROM searchDevices WHERE id > 1 AND "
                      "rstIdOwner = ? ORDER BY id");
        query.addBindValue(owner);
        query.exec();
        while (query.next())
            result.append({query.value(0).toString(), query.value(1).toInt(), query.value(2).toString(),
                           query.value(3).toBool(), query.value(4).toInt()});
        return result;
    }
    // sign and owner have to name the same account: the tests await the pushes at the client
    // signed in under that name and look up the rows by that id.
    VexoCore::DTO beginMessage(const QString& sign, int owner, bool onlyUsb)
    {
        return VexoCore::DTO{{"sign", sign}, {"idOwner", owner}, {"onlyUsb", onlyUsb}};
    }
    // The search pushes that reached the client, in order ("FN" only).
    static QStringList pushes(WireTestClient& client)
    {
        // The prefix also fits answers to requests, such as "searchDevices_saSearch", so a test
        // that sends search requests has to take those out before it compares. Messages already
        // met by waitForFn() are still listed, until clearReceived().
        QStringList fns;
        for (const VexoCore::DTO& message : client.messages())
            if (message.value("FN").toString().startsWith("searchDevices_"))
                fns.append(message.value("FN").toString());
        return fns;
    }

private slots:
    // Global test data: Qt Test runs every test function once per row here, and init() picks the
    // row's driver with QFETCH_GLOBAL.
    void initTestCase_data() { TestDbBackend::addDriverRows(); }

    void initTestCase()
    {
        // As start-up does: the search thread's signals carry messages across threads.
        qRegisterMetaType<VexoCore::DTO>("VexoCore::DTO");
        QString error;
        // The clip plays the part of a camera stream that opens: a local path in a "stream" member
        // is enough for a search to verify the camera and put its row in state 1.
        QVERIFY2(
            PipelineTest::TestMedia::h264Clip(media.filePath("cam.mp4"), 320, 240, 25, 1.0, false, &error),
            qPrintable(error));
        clip = media.filePath("cam.mp4");
        emptyTree = std::make_unique<FakeTree>();
        emptyTree->setPcm("");
    }

    // The order matters: the harness must run before helperDir() means anything, the helper must
    // be in place before a search, and the manager starts last because its searches use all of
    // these.
    void init()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run of the camera search is skipped");
        // Installed before each test, so that cameras and microphones of the machine running the
        // tests never add rows or pushes. A test wanting USB devices sets its own tree afterwards.
        usbCamSearch::setTree(emptyTree->tree());
        harness = std::make_unique<ServerHarness>();
        QString error;
        QVERIFY2(harness->start(&error, driver), qPrintable(error));
        // adminSearchVerifiesStreamsFixesRoutesAndRetries relies on this setting, as it expects a
        // route to be added for the camera that does not answer.
        harness->app().settings()->setValue(RouteFixSeam::SettingKey, true);
        // QFile::copy neither creates folders nor overwrites a file, so the folder comes first,
        // and the copy also shows that the harness gave a fresh one.
        QDir().mkpath(helperDir());
        QVERIFY(QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_tessary.py",
                            helperDir() + "/tessary"));
        // The copy takes over the permissions of the script in the source tree. The search starts
        // this file as a program, so the executable bit is set here whatever the source has.
        QFile::setPermissions(helperDir() + "/tessary",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        manager = VexoCore::SharedPointerEx<OnvifSearchManager>(new OnvifSearchManager);
        manager->setParam("dataFolder", harness->app().dataDir());
        // The spy has to exist before start(), since the new thread may emit initFinished at once.
        QSignalSpy ready(manager.data(), &VexoCore::VexoThreadBase::initFinished);
        manager->start();
        // wait() only answers for a signal that arrives while it is waiting. The count covers one
        // that came between start() and wait().
        QVERIFY(ready.wait(10000) || ready.count() == 1);
    }

    // The route seam, the USB tree, the slot limit and the manager singleton outlive a test, so
    // they are put back here. Doing it in cleanup() rather than at the end of a test also covers
    // tests that a failed check left early.
    void cleanup()
    {
        RouteFixSeam::reset();
        usbCamSearch::resetTree();
        HelperRunSlots::instance().setLimit(HelperRunSlots::DefaultLimit);
        // The singleton is a second owner of the manager in the tests that set it. It has to let
        // go here, or manager.reset() would not be the release that ends the object.
        SpSingleton<OnvifSearchManager>::handle().reset();
        // Shut down before the harness goes, because search threads write to its database and push
        // to its clients. The check covers an init() that ended before the manager was made.
        if (manager)
            manager->shutdown();
        manager.reset();
        harness.reset();
    }

    // ---- USB enumeration

    void usbScanReportsVideoThenAudioFromTheTree()
    {
        FakeTree tree;
        // Added before video0 on purpose: the expected list has Cam One of video0 first, so the
        // result follows the node names and not the order of creation.
        tree.addVideo("video2", "Cam Two", 0, true);
        tree.addVideo("video0", "Cam One", 0, true);
        tree.addVideo("video1", "Cam One", 1, true);      // its metadata node
        tree.addVideo("video3", "Output only", 0, false); // not a capture device
        tree.addVideo("video4", "Cam One", 0, true);      // same name: reported again
        // Only lines with a capture part count, so HDMI 0 drops out. The last line has two
        // different names and shows which one is reported: the second, "USB Mic".
        tree.setPcm("00-00: ALC Analog : ALC Analog : playback 1 : capture 1\n"
                    "00-03: HDMI 0 : HDMI 0 : playback 1\n"
                    "01-00: USB Audio : USB Mic : capture 1\n");
        usbCamSearch::setTree(tree.tree());
        QList<QPair<QString, bool>> found;
        QVERIFY(usbCamSearch::scan([&found](sUSBDevice d) { found.append({d.name, d.isAudio}); }));
        const QList<QPair<QString, bool>> expected{{"Cam One", false},
                                                   {"Cam Two", false},
                                                   {"Cam One", false},
                                                   {"ALC Analog", true},
                                                   {"USB Mic", true}};
        // Video comes in the order video0, video2, video4, and the two capture lines of the pcm
        // file follow. video1 is missing for its index 1, video3 because the probe denies it.
        QCOMPARE(found, expected);
        QCOMPARE(harness->log().count("Corvane::usbCamSearch::scan() found -> "), 5);

        // This tree has neither a v4l folder nor a pcm file. A machine without such devices is a
        // scan that succeeds and finds nothing, not an error.
        FakeTree none;
        usbCamSearch::setTree(none.tree());
        found.clear();
        QVERIFY(usbCamSearch::scan([&found](sUSBDevice d) { found.append({d.name, d.isAudio}); }));
        QVERIFY(found.isEmpty());
    }

    void onlyUsbSearchWritesVideoRowsAndEnds()
    {
        FakeTree tree;
        tree.addVideo("video0", "Desk Cam", 0, true);
        // The microphone is there to be left out: the search below must give one row, for the
        // camera alone.
        tree.setPcm("01-00: USB Audio : Desk Mic : capture 1\n");
        usbCamSearch::setTree(tree.tree());
        // The helper could answer with an empty list here, so the empty run log at the end shows
        // that it was not asked, not that it was unable to run.
        writeScenario({{"scan", "[]"}});
        WireTestClient admin;
        QVERIFY(harness->signIn(admin));

        manager->beginSearch("{only-usb}", beginMessage("admin", AdminId, true));
        VexoCore::DTO end;
        QVERIFY(admin.waitForFn("searchDevices_srSearch", &end));
        QCOMPARE(end.value("searchStatus").toString(), QString("end"));
        QCOMPARE(end.value("searchUuid").toString(), QString("{only-usb}"));
        QCOMPARE(end.value("RES").toBool(), true);
        // The begin message carried no request parameters, and the end push still has the member,
        // as an empty object.
        QCOMPARE(end.value("requestParams").toObject(), QJsonObject());
        QCOMPARE(pushes(admin), QStringList({"searchDevices_srInserted", "searchDevices_srSearch"}));

        const QList<Row> written = rows(AdminId);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].uid, QString("Desk Cam"));
        // A USB camera has no address, so its name serves as both uid and source, and its row is
        // in state 1 without any connect run.
        QCOMPARE(written[0].source, QString("Desk Cam"));
        QCOMPARE(written[0].state, 1);
        QVERIFY(written[0].isNew);
        // The line is written on the search's side and may come after the push reached the client,
        // so it is waited for. A search limited to USB ends with state 0, the ones that scan with
        // state 1.
        QVERIFY(harness->log().waitFor(
            "Corvane::OnvifSearchThread::searchFinished() search finished with state 0"));
        QVERIFY(helperRuns().isEmpty()); // the helper never ran
        // The manager releases an ended search on its own thread, a little after the end push, so
        // the count is polled.
        QTRY_COMPARE(manager->searchCount(), 0);
    }

    // ---- ONVIF through the helper

    void adminSearchVerifiesStreamsFixesRoutesAndRetries()
    {
        FakeTree tree;
        tree.addVideo("video0", "Desk Cam", 0, true);
        usbCamSearch::setTree(tree.tree());
        const QString good = "192.168.77.10";
        const QString dead = "192.168.77.20";
        const QString closed = "192.168.77.30"; // its first stream does not open
        // urn:one is listed twice to show that a duplicate in the scan gives neither a second row
        // nor more connect runs.
        const QJsonArray scan{scanEntry("urn:one", good), scanEntry("urn:one", good),
                              scanEntry("urn:two", dead), scanEntry("urn:three", closed)};
        // Nothing creates this file. The helper's answer is valid, but the stream in it cannot be
        // opened, so the camera is never reported as verified.
        const QString missingStream = text(
            QJsonObject{{"profiles", QJsonArray{QJsonObject{{"stream", media.filePath("missing.mp4")}}}}});
        const QString profiles =
            text(QJsonObject{{"profiles", QJsonArray{QJsonObject{{"stream", clip + "?ptype=tcp"}},
                                                     QJsonObject{{"stream", "x"}}}}});
        // Answers are keyed by camera url, then by login. "sleep" delays an answer by that many
        // seconds; "result" and "error" are the texts the helper hands back. The third camera has
        // no entry for root, and that run is still made and counted.
        writeScenario(
            {{"scan", QString::fromUtf8(QJsonDocument(scan).toJson())},
             {"connect",
              QJsonObject{
                  {"http://" + good + "/onvif/device_service",
                   QJsonObject{{"admin", QJsonObject{{"result", profiles}, {"sleep", 0.5}}},
                               {"root", QJsonObject{{"error", R"({"error": "auth", "errorInfo": "no"})"}}}}},
                  {"http://" + dead + "/onvif/device_service",
                   QJsonObject{{"admin", QJsonObject{{"error", "{}"}, {"sleep", 0.5}}},
                               {"root", QJsonObject{{"error", R"({"error": "AUTH"})"}}}}},
                  {"http://" + closed + "/onvif/device_service",
                   QJsonObject{{"admin", QJsonObject{{"result", missingStream}}}}}}}});
        // The root login's "found" report comes long before the admin login's
        // outcome (the helper answers admin after 0.5 s): the outcome is the last report.
        setLogins({{"admin", "a-secret"}, {"root", "r-secret"}});
        QStringList routes;
        // Takes the place of the machine's own addresses and of the program that changes routes,
        // so the test never touches real routing. The second function records each command and
        // answers true, as for a command that succeeded. The recorded list is read only after the
        // search has ended.
        RouteFixSeam::set(
            [] {
                return QList<LocalAddress>{{QHostAddress("192.168.77.1"), "eth0"}};
            },
            [&routes](const QString&, const QStringList& arguments)
            {
                routes.append(arguments.join(' '));
                return true;
            });

        // Rows of an earlier search of the same user go when a search begins.
        QSqlQuery old(harness->db()->sqlDb());
        // The owner 2 is AdminId. isNew is bound rather than written into the text, so that each
        // database driver passes a boolean in the form its database takes.
        old.prepare(
            "INSERT INTO searchDevices (rstIdOwner, rstIdDeviceType, deviceName, onvifUID, source, state, "
            "isNew, dtInsert, dtUpdate) VALUES (2, 2, 'old', 'urn:old', 'old', 0, ?, 0, 0)");
        old.addBindValue(true);
        QVERIFY2(old.exec(), qPrintable(old.lastError().text()));

        WireTestClient admin;
        QVERIFY(harness->signIn(admin));
        manager->beginSearch("{admin-search}", beginMessage("admin", AdminId, false));
        QVERIFY(admin.waitForFn("searchDevices_srSearch", nullptr, 60000));
        QVERIFY(harness->log().waitFor("search finished with state 1"));

        // The USB row's push comes first, the end last; ONVIF reports between.
        const QStringList fns = pushes(admin);
        QCOMPARE(fns.first(), QString("searchDevices_srInserted"));
        QCOMPARE(fns.last(), QString("searchDevices_srSearch"));
        QCOMPARE(fns.count("searchDevices_srSearch"), 1);
        // urn:one: two "found" reports and one "verified"; urn:two: per round two
        // "found" and one "connection error"; two rounds; urn:three: two "found".
        QCOMPARE(fns.count("searchDevices_srInserted") + fns.count("searchDevices_srUpdated"), 1 + 3 + 6 + 2);
        // The first report of a uid inserts its row and later ones update it, also in the second
        // round. So the 12 pushes are 4 inserts, one per row, and 8 updates.
        QCOMPARE(fns.count("searchDevices_srInserted"), 1 + 3);

        const QList<Row> written = rows(AdminId);
        QCOMPARE(written.size(), 4); // the duplicate urn gives one camera; the old row is gone
        QCOMPARE(written[0].uid, QString("Desk Cam"));
        // The cameras are asked in parallel and their rows come in no fixed order, so they are
        // looked up by uid. Only the USB row is sure to be first.
        const auto row = [&written](const QString& uid)
        {
            for (const Row& r : written)
                if (r.uid == uid)
                    return r;
            // A uid without a row gives an empty Row, whose state 0 looks like a camera that was
            // merely found. The checks of uid or source below tell the two apart.
            return Row{};
        };
        const Row one = row("urn:one");
        const Row two = row("urn:two");
        const Row three = row("urn:three");
        QCOMPARE(one.uid, QString("urn:one"));
        // The states seen here are 0 for found, 1 for a stream that opened and 2 for a connection
        // error.
        QCOMPARE(one.state, 1);
        QCOMPARE(one.source, clip); // without "?ptype=tcp"
        QCOMPARE(two.uid, QString("urn:two"));
        QCOMPARE(two.state, 2); // "{}" counts as a time-out
        QCOMPARE(two.source, dead);
        QCOMPARE(three.state, 0); // no state 1 or 2 report
        QCOMPARE(three.source, closed);

        // One connect run per login for urn:one; the route fix and one more round for urn:two.
        QCOMPARE(connectRuns(good, "admin"), 1);
        QCOMPARE(connectRuns(good, "root"), 1);
        // Two logins in each of two rounds make four runs. The other cameras get no second round:
        // one was verified, and the answers for the third were no connection error.
        QCOMPARE(connectRuns(dead), 4);
        QCOMPARE(connectRuns(closed), 2);
        // Exactly one route, for the one camera that could not be reached: its /32 address through
        // the local interface. The second round's failure does not add it again.
        QCOMPARE(routes, QStringList{"route add " + dead + "/32 dev eth0 src 192.168.77.1"});

        QVERIFY(harness->log().contains("Corvane::onvifSearch::fetchMediaFromOnvif() fixing ?ptype=tcp"));
        // The three messages come from different answers: "auth" with its errorInfo for root at
        // urn:one, the upper-case "AUTH" for root at urn:two, which is not taken as "auth", and
        // the empty "{}" for admin at urn:two.
        QVERIFY(harness->log().contains("got auth error: no"));
        QVERIFY(harness->log().contains("got unknown error"));
        QVERIFY(harness->log().contains("got connection error: N/A"));
        // The logins are handed to the helper on every connect run, but no log line may show a
        // password.
        for (const QString& line : harness->log().lines())
            QVERIFY2(!line.contains("a-secret") && !line.contains("r-secret"), qPrintable(line));
        QTRY_COMPARE(manager->searchCount(), 0);
        // Looked at only after the manager let the search go, when the runs are over: no temporary
        // JSON file may be left behind in this folder.
        const QStringList files =
            QDir(VexoCore::BootstrapBase::programFolder() + "/../var/lib/vexoDMS/tempJSonFolder")
                .entryList(QDir::Files);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(',')));
    }

    void otherUsersSearchReportsCamerasWithoutTryingLogins()
    {
        writeScenario(
            {{"scan",
              QString::fromUtf8(QJsonDocument(QJsonArray{scanEntry("urn:one", "192.168.5.5")}).toJson())}});
        // A login is present, so the zero connect runs below are due to who is searching and not
        // to an empty table.
        setLogins({{"admin", "a-secret"}});
        WireTestClient user;
        QVERIFY(harness->signIn(user, "user1"));
        manager->beginSearch("{user-search}", beginMessage("user1", User1Id, false));
        QVERIFY(user.waitForFn("searchDevices_srSearch", nullptr, 30000));
        // One insert push comes even when nothing was found, as adminWithoutLoginsReportsNoCamera
        // shows with no row at all. The second one is for the camera, which gives the single row.
        QCOMPARE(pushes(user), QStringList({"searchDevices_srInserted", "searchDevices_srInserted",
                                            "searchDevices_srSearch"}));
        const QList<Row> written = rows(User1Id);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].state, 0);
        QCOMPARE(written[0].source, QString("192.168.5.5"));
        QCOMPARE(connectRuns("192.168.5.5"), 0);
        QVERIFY(rows(AdminId).isEmpty());
    }

    void adminWithoutLoginsReportsNoCamera()
    {
        writeScenario(
            {{"scan",
              QString::fromUtf8(QJsonDocument(QJsonArray{scanEntry("urn:one", "192.168.5.5")}).toJson())}});
        // An admin's search reports a camera while trying logins on it. With no login to try, the
        // scanned camera is not reported at all and gets no row.
        setLogins({});
        WireTestClient admin;
        QVERIFY(harness->signIn(admin));
        manager->beginSearch("{no-logins}", beginMessage("admin", AdminId, false));
        QVERIFY(admin.waitForFn("searchDevices_srSearch", nullptr, 30000));
        QCOMPARE(pushes(admin), QStringList({"searchDevices_srInserted", "searchDevices_srSearch"}));
        QVERIFY(rows(AdminId).isEmpty());
    }

    void stopEndsTheHelperAndTheEndStillRuns()
    {
        writeScenario({{"scanHang", true}});
        WireTestClient admin;
        QVERIFY(harness->signIn(admin));
        // Where the search thread ends: the manager's thread, after the end was written.
        std::atomic<QThread*> destroyedIn{nullptr};
        std::atomic<bool> endLoggedBefore{false};
        {
            // The handle lives only in this block. If the test kept it, the search could not be
            // destroyed while the test waits, or would be destroyed in the test's thread.
            auto thread = manager->beginSearch("{stopped}", beginMessage("admin", AdminId, false));
            LogCapture& log = harness->log();
            // With a direct connection the lambda runs in the thread that destroys the object,
            // which is the very thing to be recorded. endLoggedBefore is set before destroyedIn,
            // so once the test sees a thread, the flag is final too.
            connect(
                thread.data(), &QObject::destroyed, thread.data(),
                [&destroyedIn, &endLoggedBefore, &log]
                {
                    endLoggedBefore = log.contains("search finished with state 1");
                    destroyedIn = QThread::currentThread();
                },
                Qt::DirectConnection);
        }
        // Waits until the scan has really started, so that the stop has a running helper to end.
        QTRY_VERIFY_WITH_TIMEOUT(!helperRuns().isEmpty(), 15000);
        // Another user cannot stop it; that changes nothing.
        QCOMPARE(manager->stopSearch(
                     "{stopped}",
                     VexoCore::DTO{{"sign", "user1"}, {"idOwner", User1Id}, {"searchUuid", "{stopped}"}}),
                 OnvifSearchManager::StopOutcome::OtherOwner);
        QCOMPARE(manager->searchCount(), 1);
        QCOMPARE(manager->stopSearch(
                     "{stopped}",
                     VexoCore::DTO{{"sign", "admin"}, {"idOwner", AdminId}, {"searchUuid", "{stopped}"}}),
                 OnvifSearchManager::StopOutcome::Stopped);
        // One end from the stop, one from the scan that the stop ended.
        QVERIFY(admin.waitForFn("searchDevices_srSearch"));
        QVERIFY(admin.waitForFn("searchDevices_srSearch"));
        QVERIFY(harness->log().waitFor("search finished with state 1"));
        // The helper's own log must say that it was terminated. Without this a stopped search
        // could leave the hanging process behind unnoticed.
        QTRY_VERIFY_WITH_TIMEOUT(helperRuns().last().contains("terminated"), 10000);
        QTRY_COMPARE(manager->searchCount(), 0);
        QTRY_VERIFY(destroyedIn.load() != nullptr);
        QCOMPARE(destroyedIn.load(), static_cast<QThread*>(manager.data()));
        QVERIFY(endLoggedBefore);
        // Ended, it is still its owner's to stop (the end comes once more),
        // nobody else's; a key that never searched is unknown.
        QCOMPARE(manager->stopSearch("{stopped}", VexoCore::DTO{}),
                 OnvifSearchManager::StopOutcome::OtherOwner);
        // Drops the two earlier ends, so that the wait below can only be met by the push of this
        // late stop.
        admin.clearReceived();
        QCOMPARE(manager->stopSearch(
                     "{stopped}",
                     VexoCore::DTO{{"sign", "admin"}, {"idOwner", AdminId}, {"searchUuid", "{stopped}"}}),
                 OnvifSearchManager::StopOutcome::Stopped);
        VexoCore::DTO lateEnd;
        QVERIFY(admin.waitForFn("searchDevices_srSearch", &lateEnd));
        QCOMPARE(lateEnd.value("searchUuid").toString(), QString("{stopped}"));
        QCOMPARE(manager->stopSearch("{never}", VexoCore::DTO{{"idOwner", AdminId}}),
                 OnvifSearchManager::StopOutcome::UnknownKey);
        QVERIFY(rows(AdminId).isEmpty());
    }

    void helperRunsAreBoundedAndAMissingHelperEndsTheScan()
    {
        // The limit holds for the whole process, and cleanup() restores the default.
        HelperRunSlots::instance().setLimit(2);
        const QString ip = "192.168.9.9";
        QJsonObject answers;
        // Five logins on one camera, each answer taking 0.3 s, would overlap freely. With two
        // slots they need at least three turns, and the helper's count of parallel runs shows
        // whether the limit held.
        for (const char* login : {"a", "b", "c", "d", "e"})
            answers.insert(login, QJsonObject{{"sleep", 0.3}, {"error", R"({"error": "auth"})"}});
        writeScenario(
            {{"scan", QString::fromUtf8(QJsonDocument(QJsonArray{scanEntry("urn:x", ip)}).toJson())},
             {"connect", QJsonObject{{"http://" + ip + "/onvif/device_service", answers}}}});
        setLogins({{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}});
        WireTestClient admin;
        QVERIFY(harness->signIn(admin));
        manager->beginSearch("{bounded}", beginMessage("admin", AdminId, false));
        QVERIFY(admin.waitForFn("searchDevices_srSearch", nullptr, 30000));
        // An "auth" error leads to no second round, so five logins, all with empty passwords, make
        // exactly five runs.
        QCOMPARE(connectRuns(ip), 5);
        QFile running(helperDir() + "/tessary.running");
        QVERIFY(running.open(QIODevice::ReadOnly));
        // The file holds two numbers parted by a space: the runs going on now, 0 once all have
        // ended, and the highest number that ran at the same time.
        const QList<QByteArray> counts = running.readAll().split(' ');
        QCOMPARE(counts.value(0), QByteArray("0"));
        QVERIFY2(counts.value(1).toInt() <= 2, counts.value(1).constData());

        // Without the helper program the scan ends at once with the end push.
        QFile::rename(helperDir() + "/tessary", helperDir() + "/tessary.away");
        admin.clearReceived();
        manager->beginSearch("{missing}", beginMessage("admin", AdminId, false));
        const bool ended = admin.waitForFn("searchDevices_srSearch");
        // Put back before the result is checked, because a failed QVERIFY would leave the function
        // with the helper still moved away.
        QFile::rename(helperDir() + "/tessary.away", helperDir() + "/tessary");
        QVERIFY(ended);
        QVERIFY(harness->log().contains("Corvane::onvifSearch::dispatchScan() can't find " +
                                        QString::fromStdString(onvifSearch::helperProgram())));
    }

    // Each row gives the helper's answer for one login, the value fetchMediaFromOnvif() must
    // return, the streams it must collect and the start of its log line. 1 stands for a usable
    // result, 2 for a connection error, 3 for any other failure.
    void connectRunOutcomes_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QString>("line");
        const QString profiles =
            "{\"profiles\": [{\"stream\": \"rtsp://c/1\"}, {\"stream\": \"rtsp://c/2?ptype=tcp\"}]}";
        // Only the "?ptype=tcp" ending is cut from a stream address; the one without it stays as
        // it is.
        QTest::newRow("profiles") << QJsonObject{{"result", profiles}} << 1
                                  << QStringList{"rtsp://c/1", "rtsp://c/2"} << "fixing ?ptype=tcp";
        QTest::newRow("result wins over error")
            << QJsonObject{{"result", profiles}, {"error", R"({"error": "auth"})"}} << 1
            << QStringList{"rtsp://c/1", "rtsp://c/2"}
            << "got profile http://192.168.3.3/onvif/device_service";
        // A result object without "profiles" still counts as an answer: 1, with no streams. The
        // empty line means that no log line is checked.
        QTest::newRow("no profiles") << QJsonObject{{"result", "{}"}} << 1 << QStringList() << "";
        QTest::newRow("result not JSON")
            << QJsonObject{{"result", "timeout"}} << 3 << QStringList() << "internal fail";
        QTest::newRow("profile without stream")
            << QJsonObject{{"result", "{\"profiles\": [{\"uri\": \"rtsp://c/1\"}]}"}} << 3 << QStringList()
            << "internal fail";
        // An error object without members is taken for a failed connection, not for an unknown
        // failure. This is the case that gives urn:two its state 2 and its second round in the
        // admin search.
        QTest::newRow("empty error") << QJsonObject{{"error", "{}"}} << 2 << QStringList()
                                     << "got connection error: N/A";
        QTest::newRow("other") << QJsonObject{{"error", R"({"error": "other", "errorInfo": "unreachable"})"}}
                               << 2 << QStringList() << "got connection error: unreachable";
        QTest::newRow("auth") << QJsonObject{{"error", R"({"error": "auth"})"}} << 3 << QStringList()
                              << "got auth error: N/A";
        // The comparison is case-sensitive: "AUTH" returns 3 like "auth" but is logged as unknown.
        QTest::newRow("AUTH") << QJsonObject{{"error", R"({"error": "AUTH"})"}} << 3 << QStringList()
                              << "got unknown error";
        // A member name given twice makes the whole answer unreadable: 3 instead of the 2 that a
        // single "other" would give.
        QTest::newRow("repeated member name")
            << QJsonObject{{"error", R"({"error": "other", "error": "other"})"}} << 3 << QStringList()
            << "internal fail";
        // The helper ends without having written a result or an error, which must not be mistaken
        // for a connection error.
        QTest::newRow("no file") << QJsonObject{{"sleep", 0}} << 3 << QStringList() << "unknown state failed";
    }
    void connectRunOutcomes()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(int, result);
        QFETCH(QStringList, streams);
        QFETCH(QString, line);
        const QString url = "http://192.168.3.3/onvif/device_service";
        writeScenario({{"connect", QJsonObject{{url, QJsonObject{{"cam", answer}}}}}});
        // Called directly in the test's thread, without manager, search thread or database rows,
        // so that only the reading of one answer is tested.
        onvifSearch search({}, {}, nullptr);
        std::vector<std::string> found;
        QCOMPARE(search.fetchMediaFromOnvif(url.toStdString(), "cam", "pw", found), result);
        QStringList got;
        for (const std::string& stream : found)
            got.append(QString::fromStdString(stream));
        QCOMPARE(got, streams);
        VERIFY_TOLD(line.isEmpty() ||
                        harness->log().contains("Corvane::onvifSearch::fetchMediaFromOnvif() " + line),
                    harness->log().lines().join('\n'));
        // One call means one helper run. The repeated round after a connection error is made by
        // the caller, not in here.
        QCOMPARE(helperRuns().size(), 1);
    }

    void brokenScanEntryEndsTheScanThere()
    {
        // The middle of three entries lacks its ip. The entry before it is still reported, the one
        // after it is not, and the search ends with its normal push.
        QJsonObject noIp = scanEntry("urn:b", "192.168.4.2");
        noIp.remove("ip");
        const QJsonArray scan{scanEntry("urn:a", "192.168.4.1"), noIp, scanEntry("urn:c", "192.168.4.3")};
        writeScenario({{"scan", QString::fromUtf8(QJsonDocument(scan).toJson())}});
        WireTestClient user;
        QVERIFY(harness->signIn(user, "user1"));
        manager->beginSearch("{broken}", beginMessage("user1", User1Id, false));
        QVERIFY(user.waitForFn("searchDevices_srSearch", nullptr, 30000));
        const QList<Row> written = rows(User1Id);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].uid, QString("urn:a"));
    }

    void programServicesStartAndStopSearches()
    {
        // What the search request reaches: the program's services over the manager singleton.
        SpSingleton<OnvifSearchManager>::handle() = manager;
        ServerServices services;
        writeScenario({{"scanHang", true}});
        WireTestClient admin;
        QVERIFY(harness->signIn(admin));
        const QJsonObject begin{{"sign", "admin"}, {"idOwner", AdminId}, {"onlyUsb", false}};
        QVERIFY(services.beginCameraSearch("{svc}", begin, {}));
        QTRY_VERIFY_WITH_TIMEOUT(!helperRuns().isEmpty(), 15000);
        // False and no second scan: the count of "scan" runs below stays at 1.
        QVERIFY(!services.beginCameraSearch("{svc}", begin, {})); // the key keeps its one search
        QCOMPARE(manager->searchCount(), 1);

        QVERIFY(!services.stopCameraSearch(
            "{svc}", {{"sign", "user1"}, {"idOwner", User1Id}, {"searchUuid", "{svc}"}}));
        QVERIFY(services.stopCameraSearch(
            "{svc}", {{"sign", "admin"}, {"idOwner", AdminId}, {"searchUuid", "{svc}"}}));
        QVERIFY(admin.waitForFn("searchDevices_srSearch"));
        QVERIFY(admin.waitForFn("searchDevices_srSearch"));
        QTRY_COMPARE(manager->searchCount(), 0);
        int scans = 0;
        for (const QJsonObject& run : helperRuns())
            scans += run.value("run") == "scan";
        QCOMPARE(scans, 1);
        // The ended search is refused to anyone but its owner.
        QVERIFY(!services.stopCameraSearch("{svc}", {}));
        // A refusal to a wrong owner returns false, while a key that never had a search throws.
        // The two must stay different, since a request over the wire answers them with different
        // error codes.
        bool refused = false;
        try
        {
            services.stopCameraSearch("{never}", {{"idOwner", AdminId}});
        }
        catch (const std::runtime_error& e)
        {
            refused = QString(e.what()).contains("Failed to get 'spOnvifSearchThread' by key: '{never}'");
        }
        QVERIFY(refused);
        SpSingleton<OnvifSearchManager>::handle().reset();
    }

    // The search request over the wire, from the controller down to the real
    // manager and the fake helper: refusals change nothing, the searcher gets
    // its cameras, another user neither sees nor stops them.
    void searchRequestsOverTheWire()
    {
        SpSingleton<OnvifSearchManager>::handle() = manager;
        // The program's own services in place of the harness's fake (the harness removes them).
        ServerController::ProgramServices::install(
            VexoCore::SharedPointerEx<ServerController::ProgramServices>(new ServerServices));
        const QJsonArray scan{scanEntry("urn:one", "192.168.5.5"), scanEntry("urn:two", "192.168.5.6")};
        // With scanHang the search stays open until it is stopped, which gives the requests below
        // time to collide with it.
        writeScenario({{"scan", QString::fromUtf8(QJsonDocument(scan).toJson())}, {"scanHang", true}});
        WireTestClient user;
        WireTestClient other;
        QVERIFY(harness->signIn(user, "user1"));
        QVERIFY(harness->signIn(other, "user2"));
        const QString key = "{5d0c7a57-3b7e-4c55-9f3a-2a36b4c0e1aa}";
        // Sends one request and waits for its answer. Without an answer it returns an empty DTO,
        // which has no RES and so fails both the checks for true and those for a refusal.
        auto request = [](WireTestClient& client, const QString& command, const QString& searchUuid)
        {
            VexoCore::DTO answer;
            client.send(VexoCore::DTO{
                {"FN", "searchDevices_trSearch"}, {"searchUuid", searchUuid}, {"command", command}});
            return client.waitForFn("searchDevices_saSearch", &answer) ? answer : VexoCore::DTO{};
        };
        auto refused = [](const VexoCore::DTO& answer)
        { return answer.value("RES") == false && answer.value("ERRCODE").toInt() == 4000; };

        // Keys that are no UUID start nothing.
        for (const QString& bad : {QString(), QString("abc"), QString("'; DROP TABLE device; --"),
                                   QString("{00000000-0000-0000-0000-000000000000}")})
        {
            QVERIFY2(refused(request(user, "begin", bad)), qPrintable(bad));
            QVERIFY2(refused(request(user, "stop", bad)), qPrintable(bad));
        }
        QCOMPARE(manager->searchCount(), 0);
        // Neither begin nor stop: nothing is done.
        QCOMPARE(request(user, "pause", key).value("RES"), QJsonValue(true));
        QCOMPARE(manager->searchCount(), 0);

        QCOMPARE(request(user, "begin", key).value("RES"), QJsonValue(true));
        QCOMPARE(manager->searchCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!helperRuns().isEmpty(), 15000);
        QVERIFY(refused(request(user, "begin", key))); // the key keeps its one search
        QVERIFY(refused(request(other, "stop", key)));
        QCOMPARE(manager->searchCount(), 1);
        QVERIFY(refused(request(other, "begin", key)));

        QCOMPARE(request(user, "stop", key).value("RES"), QJsonValue(true));
        QVERIFY(user.waitForFn("searchDevices_srSearch", nullptr, 30000));
        QTRY_COMPARE(manager->searchCount(), 0);
        // A stop after the end still ends it for its owner: the answer and
        // the end once more; another user is refused.
        QVERIFY(refused(request(other, "stop", key)));
        user.clearReceived();
        other.clearReceived();
        QCOMPARE(request(user, "stop", key).value("RES"), QJsonValue(true));
        VexoCore::DTO lateEnd;
        QVERIFY(user.waitForFn("searchDevices_srSearch", &lateEnd, 30000));
        QCOMPARE(lateEnd.value("searchStatus").toString(), QString("end"));
        QCOMPARE(lateEnd.value("searchUuid").toString(), key);
        QVERIFY(pushes(other).isEmpty());
        // A key that never searched is unknown.
        const QString never = "{5d0c7a57-3b7e-4c55-9f3a-2a36b4c0e1ff}";
        const VexoCore::DTO unknown = request(user, "stop", never);
        // The unknown key comes back as error 1 with the text of the exception, unlike the 4000 of
        // a refusal.
        QCOMPARE(unknown.value("RES"), QJsonValue(false));
        QCOMPARE(unknown.value("ERRCODE").toInt(), 1);
        QCOMPARE(unknown.value("exception_description").toString(),
                 QString("Failed to get 'spOnvifSearchThread' by key: '%1'").arg(never));

        // A search that runs to its end: its cameras, then one end, to the searcher only.
        writeScenario({{"scan", QString::fromUtf8(QJsonDocument(scan).toJson())}});
        user.clearReceived();
        other.clearReceived();
        // Written without braces, unlike the first key: both forms are accepted, and the end push
        // must return the key as it was sent.
        const QString second = "5d0c7a57-3b7e-4c55-9f3a-2a36b4c0e1ab";
        QCOMPARE(request(user, "begin", second).value("RES"), QJsonValue(true));
        VexoCore::DTO end;
        QVERIFY(user.waitForFn("searchDevices_srSearch", &end, 30000));
        QCOMPARE(end.value("searchStatus").toString(), QString("end"));
        QCOMPARE(end.value("searchUuid").toString(), second);
        QStringList found = pushes(user);
        QCOMPARE(found.count("searchDevices_srSearch"), 1);
        QCOMPARE(found.last(), QString("searchDevices_srSearch"));
        // The answer to "begin" shares the prefix and is listed among the pushes, so it is taken
        // out, and then the end as the last entry. Only reports of rows may remain.
        found.removeAll("searchDevices_saSearch");
        found.removeLast();
        QVERIFY2(
            !found.isEmpty() &&
                found.toSet().subtract({"searchDevices_srInserted", "searchDevices_srUpdated"}).isEmpty(),
            qPrintable(found.join(',')));
        // Each camera is asked on its own thread: the rows come in either order.
        QStringList writtenUids;
        for (const Row& row : rows(User1Id))
            writtenUids << row.uid;
        writtenUids.sort();
        QCOMPARE(writtenUids, (QStringList{"urn:one", "urn:two"}));
        QVERIFY(pushes(other).isEmpty());

        VexoCore::DTO list;
        other.send(VexoCore::DTO{{"FN", "searchDevices_trGetList"}});
        QVERIFY(other.waitForFn("searchDevices_saGetList", &list));
        QCOMPARE(list.value("RES"), QJsonValue(true));
        // The list request shows each user only the rows of their own search: none for user2, the
        // two cameras for user1.
        QCOMPARE(list.value("entries").toArray().size(), 0);
        user.send(VexoCore::DTO{{"FN", "searchDevices_trGetList"}});
        QVERIFY(user.waitForFn("searchDevices_saGetList", &list));
        QCOMPARE(list.value("entries").toArray().size(), 2);
    }

    // ---- known cameras

    void checkIsNew_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("foundLine");
        QTest::newRow("own device by uid") << AdminId << "urn:known"
                                           << "x" << false << false;
        // Here the source alone has to match, as the uid is empty. The next row has the same text
        // in both places, the way a USB camera is reported.
        QTest::newRow("own device by source") << AdminId << ""
                                              << "rtsp://127.0.0.1/abc" << false << true;
        QTest::newRow("name as uid and source") << AdminId << "rtsp://127.0.0.1/abc"
                                                << "rtsp://127.0.0.1/abc" << false << true;
        // Uid and source are both known, but as devices of someone else, so for this owner the
        // camera is new.
        QTest::newRow("another user's device") << User1Id << "urn:known"
                                               << "rtsp://127.0.0.1/abc" << true << false;
        QTest::newRow("unknown") << AdminId << "urn:other"
                                 << "rtsp://10.0.0.1/x" << true << false;
        // The quote and comma in the uid must be treated as plain data: the check still works and
        // finds no device.
        QTest::newRow("quote in uid") << AdminId << "urn\", \"x"
                                      << "" << true << false;
    }
    void checkIsNew()
    {
        QFETCH(int, owner);
        QFETCH(QString, uid);
        QFETCH(QString, source);
        QFETCH(bool, isNew);
        QFETCH(bool, foundLine);
        QSqlQuery query(harness->db()->sqlDb());
        // Gives one of the harness's devices a uid to be found by. Its source differs from the one
        // in the log check below, so a match by uid alone gives no such line.
        QVERIFY(query.exec(
            "UPDATE device SET onvifUID = 'urn:known' WHERE source = 'rtsp://127.0.0.1:8554/live'"));
        // The thread is never started; checkIsNew() runs in the test's own thread.
        OnvifSearchThread thread(manager, "{check}");
        // Cleared so that only lines written by the call below can match.
        harness->log().clear();
        QCOMPARE(thread.checkIsNew(owner, uid, source), isNew);
        QCOMPARE(harness->log().contains(
                     "[W] Corvane::OnvifSearchThread::checkIsNew() found rtsp://127.0.0.1/abc"),
                 foundLine);
    }
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestDeviceSearch)
#include "tst_deviceSearch.moc"

// The YouTube uploads: the upload job of one archive row against a fake helper
// program (a script at the path the statics name, in the harness's
// installation folder) that records its arguments and the files it is handed
// and answers per scenario; the rows in a real database; the owner's pushes
// on a client signed in over loopback.
#include "JsonLines.h"
#include "ServerHarness.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ContextProducerSignalHandler.h"
#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/jobs/JobThreads.h"
#include "vexoDMS/server/threads/YoutubeUploadHandler.h"
#include "vexoDMS/server/threads/youtubeUploader.h"

#include "vexoCore/BootstrapBase.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ArchiveModel.h"
#include "vexoModel/model/YoutubeSettingsModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

using Corvane::JobThreads;
using Corvane::youtubeUploader;
using Corvane::YoutubeUploadHandler;
using VexoCore::DTO;

namespace
{
// Owner of the rows the tests add by default. It also names the helper's working folder, so
// workFolder(AdminId) ends in "/youtube/2".
constexpr int AdminId = 2;
// Both tokens contain "secret-token", the text the log checks search for. A new value has to keep
// it, or those checks would no longer notice a token in the log.
const QString AccessToken = "ya29.access-secret-token";
const QString RefreshToken = "1//refresh-secret-token";

// The path keeps its ".." part, which is fine for opening files. Code that compares paths as text
// has to clean it first, as workFolder() does.
QString helperDir()
{
    return VexoCore::BootstrapBase::programFolder() + "/../lib/3rdparty/youtube";
}

// Cleaned, because it is compared as text with the working folder a helper run reports: "<program
// folder>/../lib/3rdparty/youtube/2" becomes "<parent>/lib/3rdparty/youtube/2".
QString workFolder(int owner)
{
    return QDir::cleanPath(helperDir() + "/" + QString::number(owner));
}

// The folder through which the server and the helper hand each other files. The tests expect
// result paths in it, and no files left in it once a job is over.
QString exchangeFolder()
{
    return QDir::cleanPath(VexoCore::BootstrapBase::programFolder() + "/../var/lib/vexoDMS/tempJSonFolder");
}

// Creates the parent folder if needed and replaces an earlier file of that name. The text is
// flushed and the file closed when the QFile goes out of scope, so a reader finds it complete
// after the return.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // On failure this leaves writeFile() alone: the test is marked as failed, but its caller goes
    // on with the next statement.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
} // namespace

// Tests of one upload job from its archive row to the helper's runs and back to the row, the log
// and the clients. init() builds a new harness before each test row and cleanup() takes it down,
// so tests share no rows, files or log lines through it. A test fills the settings, the archive
// row and the scenario first, then starts the job, because the job reads them on its own thread.
class TestYoutubeUpload : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;

    // Replaces the whole scenario, so parts of an earlier one do not linger. It is keyed by the
    // helper's command, "session" or "upload"; a command left out gets the helper's default
    // behaviour.
    void writeScenario(const QJsonObject& scenario)
    {
        writeFile(helperDir() + "/drosket.scenario.json", QJsonDocument(scenario).toJson());
    }
    // One object per helper run, in the order of the runs: for a full upload, index 0 is the
    // session check and index 1 the upload. The size therefore tells how far a job got.
    QList<QJsonObject> helperRuns() const { return JsonLines::read(helperDir() + "/drosket.log"); }

    // Inserts an archive row ready to be uploaded and returns its id. The given values win over
    // the ones here, so a test names just what matters to it.
    qlonglong addArchiveRow(const QVariantMap& values)
    {
        VexoCore::SharedPointerEx<VexoModel::ModelBase> model(new VexoModelDesktopMedia::ArchiveModel);
        model->populateDefault();
        QVariantMap all{{"rstIdOwner", AdminId},
                        {"deviceName", "Cam"},
                        {"detected", "person"},
                        {"type", 2},
                        {"final", true},
                        {"archiveUuid", "{clip}"},
                        {"dtStart", 1615971900000LL},
                        {"filePath", harness->app().root() + "/VideoArchive/events/clip.mp4"}};
        // QVariantMap::insert replaces the value of an existing key: {"detected", "person, car"}
        // takes the place of "person", while "deviceName" stays "Cam".
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            all.insert(it.key(), it.value());
        // Set after populateDefault(), which would otherwise overwrite these values with the
        // model's defaults.
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            model->setValue(it.key(), it.value());
        VexoModel::DAO(model, harness->db()).insert();
        return model->idValue().toLongLong();
    }

    // Gives the owner settings with which an upload can run: uploads on and both tokens present.
    // Values passed in override these, for example an empty "access_token" for a job that must end
    // early.
    void setYoutubeSettings(const QVariantMap& values)
    {
        // An existing row of the owner is removed first, so there is one row per owner and
        // settingsStatus(), which reads the first match, cannot pick an older one.
        harness->db()->execUpdate("DELETE FROM youtubeSettings WHERE rstIdOwner = :o", {{":o", AdminId}});
        VexoCore::SharedPointerEx<VexoModel::ModelBase> model(
            new VexoModelDesktopMedia::YoutubeSettingsModel);
        model->populateDefault();
        QVariantMap all{{"rstIdOwner", AdminId},
                        {"isUploadEvents", true},
                        {"privacyType", 1},
                        {"access_token", AccessToken},
                        {"refresh_token", RefreshToken}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            all.insert(it.key(), it.value());
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            model->setValue(it.key(), it.value());
        VexoModel::DAO(model, harness->db()).insert();
    }

    // Reads the row from the database at each call, so it can be polled while a job writes. An
    // unknown id gives an empty map, whose values read as 0 and as empty text.
    QVariantMap archiveRow(qlonglong id)
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT youtubeLoadAttempts, youtubeUploadedStatus, dtStartYoutubeLoad, dtEndYoutubeLoad, "
            "tgLoadAttempts, tgUploadedStatus, dtEndTgLoad FROM archive WHERE id = :id",
            {{":id", id}});
        QVariantMap row;
        if (q.next())
            for (const char* column :
                 {"youtubeLoadAttempts", "youtubeUploadedStatus", "dtStartYoutubeLoad", "dtEndYoutubeLoad",
                  "tgLoadAttempts", "tgUploadedStatus", "dtEndTgLoad"})
                row.insert(column, q.value(column));
        return row;
    }

    // A null string stands for "no settings row", which in a comparison equals an empty status.
    QString settingsStatus()
    {
        QSqlQuery q = harness->db()->execSelect("SELECT status FROM youtubeSettings WHERE rstIdOwner = :o",
                                                {{":o", AdminId}});
        return q.next() ? q.value(0).toString() : QString();
    }

    // Runs the upload job of the row as the handler does, and waits for its end.
    void runJob(qlonglong archiveId)
    {
        // The id is captured by value because the job runs on another thread. A start that is
        // refused fails here, before the wait.
        QVERIFY(JobThreads::instance().start("test upload",
                                             [archiveId] { YoutubeUploadHandler::uploadJob(archiveId); }));
        // Waits until no job at all is running, not just this one. QTRY_COMPARE handles events
        // between its polls, so work queued for the test's thread still gets done meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(JobThreads::instance().running(), 0, 60000);
    }

    // Searches the raw bytes of the message, so the text is found in whatever field it stands. It
    // suits plain words; characters that JSON escapes would not match.
    static bool carries(const DTO& message, const QString& text)
    {
        return message.data().contains(text.toUtf8());
    }

private slots:
    // Global data: each test function runs once per database driver, and one with its own rows
    // runs for each combination of row and driver.
    void initTestCase_data() { TestDbBackend::addDriverRows(); }

    // Runs before each test row. The harness has to be started before the helper is put in place,
    // since the helper belongs into the harness's installation folder.
    void init()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run of the uploads is skipped");
        harness = std::make_unique<ServerHarness>();
        QString error;
        QVERIFY2(harness->start(&error, driver), qPrintable(error));
        Corvane::Bootstrap::initYoutube();
        QDir().mkpath(helperDir());
        // QFile::copy does not overwrite, so this also fails if an earlier test's helper is still
        // in the folder. The script loses its ".py" because the server starts it by the plain
        // name.
        QVERIFY(QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_drosket.py",
                            helperDir() + "/drosket"));
        // The copy takes over the source file's permissions, which need not include the right to
        // execute. Without it the server could not start the script.
        QFile::setPermissions(helperDir() + "/drosket",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // With the empty scenario both helper runs succeed, so tests that write none of their own
        // expect the status "OK".
        writeScenario({});
    }

    void cleanup()
    {
        // A job still uses the database and the folders of the harness. It has to end before the
        // reset, also when a failed check left the test early.
        QTRY_COMPARE_WITH_TIMEOUT(JobThreads::instance().running(), 0, 60000);
        harness.reset();
    }

    // ---- the texts of an upload

    void requestTextsFollowTheirForms()
    {
        // One-digit hours, minutes and months show the padding: 9:05 on 17 March becomes "09-05
        // 17.03.2021".
        const QDateTime at(QDate(2021, 3, 17), QTime(9, 5));
        QCOMPARE(youtubeUploader::title(at, "Cam person"),
                 Corvane::youtubeTitlePrefix + "09-05 17.03.2021: Cam person");
        // Nothing detected leaves the blank after the camera's name in place; the title is not
        // trimmed.
        QCOMPARE(youtubeUploader::title(at, "Cam "), Corvane::youtubeTitlePrefix + "09-05 17.03.2021: Cam ");
        // Compared as exact text, so the order of the keys and the missing blanks count as well.
        QCOMPARE(youtubeUploader::sessionText("a", "r"),
                 std::string(R"({"accessToken":"a","refresh_token":"r","token_type":"Bearer"})"));

        const QByteArray text =
            QJsonDocument(youtubeUploader::request("public", "T")).toJson(QJsonDocument::Indented);
        // Each key is searched from the place of the one before, which proves their order. A
        // missing key gives -1 and fails; the first is found past 0 because the text opens with a
        // brace.
        int at0 = 0;
        for (const char* key : {"\"CategoryId\": \"28\"", "\"desc\"", "\"privacy\": \"public\"", "\"tags\"",
                                "\"title\": \"T\""})
        {
            const int found = text.indexOf(key, at0);
            QVERIFY2(found > at0, key);
            at0 = found;
        }
        QVERIFY(text.startsWith("{\n    \""));
        QVERIFY(text.endsWith("}\n"));
    }

    // ---- one upload, end to end

    void uploadRunsTheSessionCheckThenTheUpload_data()
    {
        // 2 and 3 are the values with a privacy of their own. 0, 1 and the unknown 7 all have to
        // give "unlisted", so an odd value does not make a clip public.
        QTest::addColumn<int>("privacyType");
        QTest::addColumn<QString>("privacy");
        QTest::newRow("1 unlisted") << 1 << "unlisted";
        QTest::newRow("0 unlisted") << 0 << "unlisted";
        QTest::newRow("2 public") << 2 << "public";
        QTest::newRow("3 private") << 3 << "private";
        QTest::newRow("7 unlisted") << 7 << "unlisted";
    }

    void uploadRunsTheSessionCheckThenTheUpload()
    {
        QFETCH(int, privacyType);
        QFETCH(QString, privacy);
        setYoutubeSettings({{"privacyType", privacyType}});
        const qlonglong id = addArchiveRow({{"detected", "person, car"}});
        // The times before and after the job bracket the moment the title is made, which the test
        // cannot know exactly.
        const QDateTime before = QDateTime::currentDateTime();
        runJob(id);
        const QDateTime after = QDateTime::currentDateTime();

        const QList<QJsonObject> runs = helperRuns();
        QCOMPARE(runs.size(), 2);
        for (const QJsonObject& run : runs)
        {
            // In the owner's working folder; the result file is a fresh path
            // of the exchange folder that does not exist at the start.
            QCOMPARE(QDir::cleanPath(run.value("cwd").toString()), workFolder(AdminId));
            // The result path is the first argument of both runs; the command and its files follow
            // it.
            const QString result = run.value("args").toArray().at(0).toString();
            QCOMPARE(QFileInfo(result).absolutePath(), exchangeFolder());
            QCOMPARE(run.value("resultExists").toBool(), false);
        }

        // The session check: the tokens, owner-only.
        const QJsonArray session = runs[0].value("args").toArray();
        // Three arguments: the result path, "session" and the session file.
        QCOMPARE(session.size(), 3);
        QCOMPARE(session.at(1).toString(), QString("session"));
        // The helper records the content and mode of the files it is handed, keyed by their paths.
        // The test needs that record because the files themselves are gone once the job is over.
        const QJsonObject sessionFile =
            runs[0].value("files").toObject().value(session.at(2).toString()).toObject();
        QCOMPARE(sessionFile.value("content").toString(),
                 QString(R"({"accessToken":"%1","refresh_token":"%2","token_type":"Bearer"})")
                     .arg(AccessToken, RefreshToken));
        // 0600 is octal, 384 in decimal: the owner may read and write, nobody else has access.
        QCOMPARE(sessionFile.value("mode").toInt(), 0600);

        // The upload: the clip and the request.
        const QJsonArray upload = runs[1].value("args").toArray();
        // Four arguments: the result path, "upload", the clip and the request file.
        QCOMPARE(upload.size(), 4);
        QCOMPARE(upload.at(1).toString(), QString("upload"));
        QCOMPARE(upload.at(2).toString(), harness->app().root() + "/VideoArchive/events/clip.mp4");
        const QJsonObject requestFile =
            runs[1].value("files").toObject().value(upload.at(3).toString()).toObject();
        QCOMPARE(requestFile.value("mode").toInt(), 0600);
        const QString content = requestFile.value("content").toString();
        QVERIFY(content.endsWith("}\n"));
        const QJsonObject request = VexoCore::JsonText::parse(content.toUtf8()).object();
        QCOMPARE(request.keys(), QStringList({"CategoryId", "desc", "privacy", "tags", "title"}));
        QCOMPARE(request.value("privacy").toString(), privacy);
        QCOMPARE(request.value("CategoryId").toString(), QString("28"));
        QCOMPARE(request.value("tags").toArray(), Corvane::youtubeTags());
        QCOMPARE(request.value("tags").toArray().size(), 10);
        const QString title = request.value("title").toString();
        // The title holds the time to the minute. A job that begins at 09:05 and ends at 09:06 may
        // carry either, so both are accepted.
        QVERIFY2(title == QString::fromStdString(youtubeUploader::title(before, "Cam person, car")) ||
                     title == QString::fromStdString(youtubeUploader::title(after, "Cam person, car")),
                 qPrintable(title));
        QCOMPARE(request.value("desc").toString(),
                 title + QString::fromStdString(Corvane::youtubeDescriptionSuffix));

        // The row: one attempt, "OK", both times; no exchange file is left.
        const QVariantMap row = archiveRow(id);
        QCOMPARE(row.value("youtubeLoadAttempts").toInt(), 1);
        QCOMPARE(row.value("youtubeUploadedStatus").toString(), QString("OK"));
        QVERIFY(row.value("dtStartYoutubeLoad").toLongLong() >= before.toMSecsSinceEpoch());
        QVERIFY(row.value("dtEndYoutubeLoad").toLongLong() >= row.value("dtStartYoutubeLoad").toLongLong());
        QCOMPARE(QDir(exchangeFolder()).entryList(QDir::Files), QStringList());
        // The successful runs' result files were never there.
        QCOMPARE(harness->log().count("Corvane::jsonCleaner::clear() removing failed "), 2);
        for (const QString& line : harness->log().lines())
            QVERIFY2(!line.contains("secret-token"), qPrintable(line));
    }

    // The status texts of the upload run reach the settings row, the archive
    // row and the owner's client; those of the session check and a stale
    // file of an earlier run do not; the Telegram job's columns written
    // meanwhile are kept.
    void uploadStatusIsReportedAndOtherColumnsKept()
    {
        setYoutubeSettings({});
        const qlonglong id = addArchiveRow({});
        // Put there before the job starts, as if left by an earlier run. The job must not report
        // it as progress of its own.
        writeFile(workFolder(AdminId) + "/status", "stale text");
        // The handshake holds the upload run until the go file is written below, so the checks in
        // between see a job that is still running.
        writeScenario(
            {{"session", QJsonObject{{"status", QJsonArray{"checking session"}}, {"pause", 1.2}}},
             {"upload", QJsonObject{{"status", QJsonArray{"uploading 40%"}}, {"handshake", true}}}});
        WireTestClient admin;
        QVERIFY(harness->signIn(admin));
        WireTestClient user1;
        QVERIFY(harness->signIn(user1, "user1"));

        // Started directly, not through runJob(), which would wait for the end while the helper
        // waits for the go file.
        QVERIFY(JobThreads::instance().start("test upload", [id] { YoutubeUploadHandler::uploadJob(id); }));
        DTO field;
        QVERIFY(admin.waitForFn("youtubeSettings_srSetFieldValue", &field, 30000));
        QCOMPARE(field.value("entry").toObject(), QJsonObject({{"status", "uploading 40%"}}));
        QVERIFY(admin.waitForFn("archive_srUpdated"));
        // Both rows are compared without a retry, so the job has to store the text before it sends
        // the pushes waited for above.
        QCOMPARE(settingsStatus(), QString("uploading 40%"));
        QCOMPARE(archiveRow(id).value("youtubeUploadedStatus").toString(), QString("uploading 40%"));

        // The other job of the same recording writes its columns now.
        harness->db()->execUpdate("UPDATE archive SET tgLoadAttempts = 2, tgUploadedStatus = 'sent', "
                                  "dtEndTgLoad = 1234 WHERE id = :id",
                                  {{":id", id}});
        writeFile(helperDir() + "/drosket.go.1", "");
        QTRY_COMPARE_WITH_TIMEOUT(JobThreads::instance().running(), 0, 60000);

        // Had the job saved the whole row as it read it at the start, the values 2, "sent" and
        // 1234 would be lost. It may write just its own columns.
        const QVariantMap row = archiveRow(id);
        QCOMPARE(row.value("youtubeUploadedStatus").toString(), QString("OK"));
        QCOMPARE(row.value("tgLoadAttempts").toInt(), 2);
        QCOMPARE(row.value("tgUploadedStatus").toString(), QString("sent"));
        QCOMPARE(row.value("dtEndTgLoad").toLongLong(), 1234LL);
        for (const DTO& message : admin.messages())
            QVERIFY2(!carries(message, "stale text") && !carries(message, "checking session"),
                     message.data().constData());
        // A second signed-in user, who owns neither row, must receive no push about the settings
        // or the archive.
        for (const DTO& message : user1.messages())
            QVERIFY2(!message.value("FN").toString().startsWith("youtubeSettings_") &&
                         !message.value("FN").toString().startsWith("archive_"),
                     message.data().constData());
    }

    // The server's stop ends the running upload's helper program (a failed
    // run) and the job waiting for the lock starts nothing.
    void stopEndsTheRunningUploadAndTheWaitingJob()
    {
        setYoutubeSettings({});
        const qlonglong first = addArchiveRow({});
        const qlonglong second = addArchiveRow({{"archiveUuid", "{second}"}});
        // No go file is written in this test, so the first upload stays in its run until the stop
        // ends it.
        writeScenario({{"upload", QJsonObject{{"status", QJsonArray{"uploading"}}, {"handshake", true}}}});
        WireTestClient admin;
        QVERIFY(harness->signIn(admin));
        QVERIFY(JobThreads::instance().start("first", [first] { YoutubeUploadHandler::uploadJob(first); }));
        // The pushed status proves that the first job is in its upload run before the second one
        // starts. Otherwise the second might get the lock first.
        QVERIFY(admin.waitForFn("youtubeSettings_srSetFieldValue", nullptr, 30000));
        QVERIFY(
            JobThreads::instance().start("second", [second] { YoutubeUploadHandler::uploadJob(second); }));

        // The result is kept and checked after reopen(). A QVERIFY right here would return on
        // failure and leave the shared JobThreads closed for the tests that follow.
        const bool ended = JobThreads::instance().stopAndJoin(std::chrono::milliseconds(30000));
        JobThreads::instance().reopen();
        QVERIFY(ended);
        // The session check and the upload of the first job; a third run would belong to the
        // second.
        QCOMPARE(helperRuns().size(), 2);
        QVariantMap row = archiveRow(first);
        // An ended run keeps the last text the helper reported and does not turn to "OK", yet its
        // end time is set.
        QCOMPARE(row.value("youtubeUploadedStatus").toString(), QString("uploading"));
        QVERIFY(row.value("dtEndYoutubeLoad").toLongLong() > 0);
        QVERIFY(harness->log().contains(
            "Corvane::youtubeUploader::_exec() the helper program was ended before it finished"));
        row = archiveRow(second);
        // The second job ended while waiting for the lock, before it counted an attempt, so the
        // stop does not use up one of its tries.
        QCOMPARE(row.value("youtubeLoadAttempts").toInt(), 0);
        QCOMPARE(row.value("dtStartYoutubeLoad").toLongLong(), 0LL);
    }

    // ---- failures of a run

    void failedRunsEndTheJob_data()
    {
        // "runs" tells how far the job got and "ended" whether the end time is written. A failed
        // session check stops after one run with no end time; a failed upload has two runs and an
        // end time.
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("status"); // "created": never set
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QString>("logText");
        // The error is a plain text here and an object in the next row. In both forms the token
        // must be logged as "***".
        QTest::newRow("session check fails")
            << QJsonObject{{"session", QJsonObject{{"error", "token refused: " + AccessToken}}}} << 1
            << "created" << false << "Corvane::youtubeUploader::_exec() \"token refused: ***\"";
        QTest::newRow("upload fails")
            << QJsonObject{{"upload", QJsonObject{{"error", QJsonObject{{"reason", "quota"},
                                                                        {"access_token", AccessToken}}}}}}
            << 2 << "created" << true
            << R"(Corvane::youtubeUploader::_exec() {"access_token":"***","reason":"quota"})";
        // The folder stands as a placeholder because this function runs before init() has built
        // the harness; the test puts in the real path.
        QTest::newRow("result file is no JSON")
            << QJsonObject{{"upload", QJsonObject{{"resultText", "not json"}}}} << 2 << "created" << true
            << "Corvane::youtubeUploader::_exec() invalid error json <exchange folder>/";
        // A result file is a failure by being there, even without an error in it; the missing
        // error is logged as "null".
        QTest::newRow("result file without error")
            << QJsonObject{{"upload", QJsonObject{{"resultText", "{}"}}}} << 2 << "created" << true
            << "Corvane::youtubeUploader::_exec() null";
        QTest::newRow("upload crashes")
            << QJsonObject{{"upload", QJsonObject{{"crash", true}}}} << 2 << "created" << true
            << "Corvane::youtubeUploader::_exec() the helper program crashed";
        // Exit code 3 without a result file still counts as success, so the status becomes "OK"
        // and no log text is expected.
        QTest::newRow("exit code alone is no failure")
            << QJsonObject{{"upload", QJsonObject{{"exit", 3}}}} << 2 << "OK" << true << "";
    }

    void failedRunsEndTheJob()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(int, runs);
        QFETCH(QString, status);
        QFETCH(bool, ended);
        QFETCH(QString, logText);
        // The path as the server names it.
        logText.replace("<exchange folder>",
                        VexoCore::BootstrapBase::programFolder() + "/../var/lib/vexoDMS/tempJSonFolder");
        setYoutubeSettings({});
        const qlonglong id = addArchiveRow({});
        writeScenario(scenario);
        runJob(id);

        QCOMPARE(helperRuns().size(), runs);
        const QVariantMap row = archiveRow(id);
        // The attempt is counted before the first run, so it is 1 even where the session check
        // already failed.
        QCOMPARE(row.value("youtubeLoadAttempts").toInt(), 1);
        QCOMPARE(row.value("youtubeUploadedStatus").toString(), status);
        QCOMPARE(row.value("dtEndYoutubeLoad").toLongLong() > 0, ended);
        // An empty text means that the row expects no particular message.
        if (!logText.isEmpty())
            VERIFY_TOLD(harness->log().contains(logText), harness->log().lines().join('\n'));
        for (const QString& line : harness->log().lines())
            QVERIFY2(!line.contains("secret-token"), qPrintable(line));
        QCOMPARE(QDir(exchangeFolder()).entryList(QDir::Files), QStringList());
    }

    void missingProgramFailsTheRun()
    {
        setYoutubeSettings({});
        const qlonglong id = addArchiveRow({});
        // init() has put the helper there, so it is removed after the setup and before the job
        // looks for it.
        QVERIFY(QFile::remove(helperDir() + "/drosket"));
        runJob(id);
        QVERIFY(harness->log().contains(
            "Corvane::youtubeUploader::_exec() can't find ../lib/3rdparty/youtube/drosket"));
        const QVariantMap row = archiveRow(id);
        QCOMPARE(row.value("youtubeLoadAttempts").toInt(), 1);
        // The session check could not run, so the job ends before the upload and writes no end
        // time, though the attempt is counted.
        QCOMPARE(row.value("dtEndYoutubeLoad").toLongLong(), 0LL);
    }

    // ---- jobs that end before a run, or after the session check

    void jobsEndEarly_data()
    {
        // "attempts" is the count after the job. It rises to 1 even where the settings then stop
        // the job, because it is counted before they are looked at.
        QTest::addColumn<QVariantMap>("archive");
        QTest::addColumn<QVariantMap>("settings"); // "none": no settings row
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("logText");
        // With 4 attempts stored the job gives up: nothing runs, the count stays 4 and the status
        // says "max tries". With 2 stored, as in the next row, it runs and the count becomes 3.
        QTest::newRow("fifth trigger")
            << QVariantMap{{"youtubeLoadAttempts", 4}} << QVariantMap() << 0 << 4 << "max tries"
            << "";
        QTest::newRow("third attempt runs")
            << QVariantMap{{"youtubeLoadAttempts", 2}} << QVariantMap() << 2 << 3 << "OK"
            << "";
        QTest::newRow("no settings row")
            << QVariantMap() << QVariantMap{{"none", true}} << 0 << 1 << "created"
            << "Corvane::YoutubeUploadHandler::uploadJob() can't get ownerID";
        QTest::newRow("uploads off") << QVariantMap() << QVariantMap{{"isUploadEvents", false}} << 0 << 1
                                     << "created"
                                     << "";
        QTest::newRow("no access token")
            << QVariantMap() << QVariantMap{{"access_token", ""}} << 0 << 1 << "created"
            << "";
        QTest::newRow("no refresh token")
            << QVariantMap() << QVariantMap{{"refresh_token", ""}} << 0 << 1 << "created"
            << "";
        // The missing file is noticed after the session check, hence one run and no upload.
        QTest::newRow("no file") << QVariantMap{{"filePath", ""}} << QVariantMap() << 1 << 1 << "created"
                                 << "";
    }

    void jobsEndEarly()
    {
        QFETCH(QVariantMap, archive);
        QFETCH(QVariantMap, settings);
        QFETCH(int, runs);
        QFETCH(int, attempts);
        QFETCH(QString, status);
        QFETCH(QString, logText);
        // The key "none" is a mark for the test and not a column, so it must not reach
        // setYoutubeSettings().
        if (settings.contains("none"))
            harness->db()->execUpdate("DELETE FROM youtubeSettings WHERE rstIdOwner = :o", {{":o", AdminId}});
        else
            setYoutubeSettings(settings);
        const qlonglong id = addArchiveRow(archive);
        WireTestClient admin;
        // Signed in before the job starts, so that the push of a job that ends at once is not
        // missed.
        QVERIFY(harness->signIn(admin));
        runJob(id);

        QCOMPARE(helperRuns().size(), runs);
        const QVariantMap row = archiveRow(id);
        QCOMPARE(row.value("youtubeLoadAttempts").toInt(), attempts);
        QCOMPARE(row.value("youtubeUploadedStatus").toString(), status);
        // The end time belongs to the upload run: jobs that stopped before it, with 0 or 1 runs,
        // leave it at 0.
        QCOMPARE(row.value("dtEndYoutubeLoad").toLongLong() > 0, runs == 2);
        if (status == "max tries")
            QVERIFY(admin.waitForFn("archive_srUpdated"));
        if (!logText.isEmpty())
            VERIFY_TOLD(harness->log().contains(logText), harness->log().lines().join('\n'));
    }

    void missingArchiveRowIsLogged()
    {
        // No row has this id, so the job has nothing to read and must end with a log line, without
        // starting the helper.
        runJob(987654);
        QVERIFY(harness->log().contains("Corvane::YoutubeUploadHandler::uploadJob() get by id failed"));
        QCOMPARE(helperRuns().size(), 0);
    }

    // ---- the road from the recording handler

    void recordingHandlerRequestStartsTheJob()
    {
        setYoutubeSettings({});
        const qlonglong id = addArchiveRow({});
        auto recordings = SpSingleton<Corvane::ContextProducerSignalHandler>::handle();
        // Takes the server's own way in: the signal has to lead to a job for this row without the
        // test starting one.
        emit recordings->youtubeUploadRequested(DTO::makeShared(DTO{{"archiveId", id}}));
        // Polls the row instead of running(), which could still read 0 just after the signal,
        // before the job has begun.
        QTRY_COMPARE_WITH_TIMEOUT(archiveRow(id).value("youtubeUploadedStatus").toString(), QString("OK"),
                                  60000);
        QCOMPARE(helperRuns().size(), 2);
        QVERIFY(harness->log().contains("About to init YoutubeUpload engine"));
        QVERIFY(harness->log().contains("YoutubeUpload engine inited successfully"));
    }
};

QTEST_GUILESS_MAIN(TestYoutubeUpload)
#include "tst_youtubeUpload.moc"

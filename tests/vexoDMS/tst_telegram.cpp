// Telegram uploads and the account link on a server brought up by start-up's
// own routines, against a fake helper program (support/fake_pellmora.py) at
// the helper's place under the test installation: what the helper is given,
// what it answers per scenario, and what reaches the database rows and the
// owner's client.
#include "JsonLines.h"
#include "ServerHarness.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ContextProducerSignalHandler.h"
#include "vexoDMS/ServerServices.h"
#include "vexoDMS/jobs/JobThreads.h"
#include "vexoDMS/server/threads/TelegramSettingsFields.h"
#include "vexoDMS/server/threads/TelegramUploadHandler.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ArchiveModel.h"
#include "vexoModel/model/TelegramSettingsModel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <atomic>
#include <memory>

using Corvane::JobThreads;
using VexoCore::DTO;

namespace
{
// Owner ids of the rows the cases write. AdminId has to be the user that signs in as "admin",
// because the cases look for the pushes about its rows on that client.
constexpr int AdminId = 2;
constexpr int User1Id = 3;
// Phone and LoginCode are also the texts that checkNoSecretLogged() searches the log for, so they
// should stay distinctive enough not to turn up in a line by chance.
const QString Phone = QStringLiteral("+4915550001");
const QString LoginCode = QStringLiteral("24680");
const qint64 ClipStart = 1765540800000; // 2025-12-12 12:00:00 UTC

// What the owner's settings row looks like before an upload: deleted, present with uploads off, or
// present with uploads on.
enum class SettingsRow
{
    None,
    Disabled,
    Enabled
};

using Push = QPair<QString, QVariant>;
} // namespace
// Lets QTest::addColumn and QFETCH carry the enum in a QVariant. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(SettingsRow)

class TestTelegram : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    // The owner's client. It collects every message since init() cleared it, and the push checks
    // below read that collection. It is destroyed before the harness it is connected to.
    std::unique_ptr<WireTestClient> admin;

    // The server names the same place "../lib/3rdparty/telegram" in its log lines. The fake helper
    // also keeps its scenario, its log and its marker files here.
    QString helperDir() const { return harness->app().root() + "/lib/3rdparty/telegram"; }
    // Each owner has a separate working folder named by the user id, for example ".../telegram/2"
    // for the admin.
    QString workFolder(int owner) const { return helperDir() + QString("/%1").arg(owner); }

    void installHelper()
    {
        QVERIFY(QDir().mkpath(helperDir()));
        const QString program = helperDir() + "/pellmora";
        // QFile::copy does not overwrite, so the helper's place has to be empty when a case
        // begins.
        QVERIFY(
            QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_pellmora.py", program));
        // The server starts this file as a program, so the owner's execute bit is set whatever
        // mode the script has in the source tree.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Replaces the whole scenario, whose top-level keys are the kinds of run: "upload", "unlink"
    // and "link". The file is closed when the function returns, so a job started afterwards finds
    // it complete.
    void setScenario(const QJsonObject& scenario)
    {
        QFile file(helperDir() + "/pellmora.scenario.json");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(scenario).toJson());
    }

    // The helper's runs and reports, in order.
    QList<QJsonObject> helperLog() const { return JsonLines::read(helperDir() + "/pellmora.log"); }

    // The log mixes one entry per started run, which has "args", with reports such as "codeOut".
    // Only the former are kept, so the size of the result is the number of times the helper was
    // really started.
    QList<QJsonObject> helperRuns() const
    {
        QList<QJsonObject> runs;
        for (const QJsonObject& entry : helperLog())
            if (entry.contains("args"))
                runs << entry;
        return runs;
    }

    // Leaves the owner with exactly this one settings row. An empty groupName is a case of its
    // own: the upload then uses "Vexoscope" and stores that name in the row.
    void addSettings(int owner, bool enabled, const QString& groupName, bool isLink = false)
    {
        // Start-up gives every user a default row: the test's row replaces it.
        harness->db()->execUpdate("DELETE FROM telegramSettings WHERE rstIdOwner = :o", {{":o", owner}});
        VexoCore::SharedPointerEx<VexoModel::ModelBase> model(
            new VexoModelDesktopMedia::TelegramSettingsModel);
        // Defaults come first, since they would otherwise overwrite the values set below.
        model->populateDefault();
        model->setValue("rstIdOwner", owner);
        model->setValue("phone", Phone);
        model->setValue("enabled", enabled);
        model->setValue("groupName", groupName);
        model->setValue("isLink", isLink);
        VexoModel::DAO(model, harness->db()).insert();
    }

    // Inserts a finished 20-second recording and returns its id. The upload status is left at its
    // default, which the outcome table expects to be "created" as long as nothing else is written.
    qlonglong addArchiveRow(int owner, int attempts)
    {
        VexoCore::SharedPointerEx<VexoModel::ModelBase> model(new VexoModelDesktopMedia::ArchiveModel);
        model->populateDefault();
        // The spaces in the file path and the device name matter: the upload case checks that each
        // value reaches the helper as one argument.
        const QVariantMap values{{"rstIdOwner", owner},
                                 {"type", 2},
                                 {"dtStart", ClipStart},
                                 {"dtEnd", ClipStart + 20000},
                                 {"duration", 20000},
                                 {"filePath", harness->app().root() + "/VideoArchive/events/clip 1.mp4"},
                                 {"archiveUuid", QUuid::createUuid().toString()},
                                 {"final", true},
                                 {"detected", "person"},
                                 {"deviceName", "cam 1"},
                                 {"tgLoadAttempts", attempts}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            model->setValue(it.key(), it.value());
        VexoModel::DAO(model, harness->db()).insert();
        // The id is read after insert(), when the model shared with the DAO holds the key of the
        // new row.
        return model->idValue().toLongLong();
    }

    // Returns the first row of the result, or an empty map when there is none; a missing column
    // then reads as 0, false or an empty string.
    QVariantMap row(const QString& sql, const QMap<QString, QVariant>& params)
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        QVariantMap values;
        if (q.next())
        {
            // Field names are lowered because PostgreSQL folds unquoted names to lower case while
            // other drivers may keep the case of the query. Callers therefore ask for
            // "tguploadedstatus", not "tgUploadedStatus".
            const QSqlRecord record = q.record();
            for (int i = 0; i < record.count(); ++i)
                values.insert(record.fieldName(i).toLower(), q.value(i));
        }
        return values;
    }

    QVariantMap archiveRow(qlonglong id)
    {
        return row(
            "SELECT tgLoadAttempts, tgUploadedStatus, dtStartTgLoad, dtEndTgLoad, youtubeUploadedStatus, "
            "youtubeLoadAttempts FROM archive WHERE id = :id",
            {{":id", id}});
    }

    QVariantMap settingsRow(int owner)
    {
        return row("SELECT groupName, status, code, isLink, isLinking, isNeedToConfirmCode, isCodeChecking "
                   "FROM telegramSettings WHERE rstIdOwner = :o",
                   {{":o", owner}});
    }

    // The "telegramSettings_srSetFieldValue" pushes received so far, in order.
    QList<Push> fieldPushes()
    {
        QList<Push> pushes;
        for (const DTO& message : admin->messages())
        {
            if (message.value("FN").toString() != "telegramSettings_srSetFieldValue")
                continue;
            // One message may carry several fields; each becomes a push of its own. Within a
            // message they follow the key order of QJsonObject, across messages the order of
            // arrival.
            const QJsonObject entry = message.value("entry").toObject();
            for (auto it = entry.begin(); it != entry.end(); ++it)
                pushes << Push(it.key(), it.value().toVariant());
        }
        return pushes;
    }

    // The pushes as "field=value" in order, for a failure message.
    static QString describe(const QList<Push>& pushes)
    {
        QStringList texts;
        for (const Push& push : pushes)
            texts << push.first + "=" + push.second.toString();
        return texts.join(", ");
    }

    // Keeps the pushes of the named fields. With dropRepeats a push equal to the last kept one is
    // dropped, even if pushes of other fields lay between: "uploading", "uploading", "sent"
    // becomes "uploading", "sent". A value that returns after a different one is kept.
    static QList<Push> only(const QList<Push>& pushes, const QStringList& fields, bool dropRepeats = false)
    {
        QList<Push> kept;
        for (const Push& push : pushes)
            if (fields.contains(push.first) && !(dropRepeats && !kept.isEmpty() && kept.last() == push))
                kept << push;
        return kept;
    }

    // Waits until a push sets the field to exactly this value. A message without the field gives
    // an invalid QVariant and does not match, so false can be told from absent.
    bool pushed(const QString& field, const QVariant& value, int timeoutMs = 30000)
    {
        return admin->waitForMessage(
            [&](const DTO& m)
            {
                return m.value("FN").toString() == "telegramSettings_srSetFieldValue" &&
                       m.value("entry").toObject().value(field).toVariant() == value;
            },
            nullptr, timeoutMs);
    }

    // Looks only at what has already arrived and does not wait, so call it after a wait that makes
    // the message due.
    bool received(const QString& fn)
    {
        for (const DTO& message : admin->messages())
            if (message.value("FN").toString() == fn)
                return true;
        return false;
    }

    // Starts the account link's sequence on a job thread, as the settings
    // controller's link job does; true in *done once it ended.
    void startLink(std::shared_ptr<std::atomic<int>> result)
    {
        // The result starts at -1 in the callers and is written only when the link run returns: 1
        // for success, 0 for failure. A cancelled or stopped run leaves the job before the
        // assignment, so -1 remains. The shared pointer keeps the value alive if the case ends
        // before the job.
        QVERIFY(JobThreads::instance().start(
            "test link",
            [result]
            {
                Corvane::ServerServices services;
                Corvane::updateTelegramStatus(AdminId, "waiting...");
                Corvane::updateTelegramStatus(AdminId, "clean...");
                // An empty argument list is the unlink run. Its result is ignored, so the link run
                // is tried even when the unlink failed.
                services.runTelegramHelper({}, AdminId, QVariant());
                Corvane::updateTelegramStatus(AdminId, "link...");
                // Empties the code column before the link run, so that a code left from an earlier
                // link cannot be taken as the answer to the new request.
                Corvane::updateTelegramCode(AdminId, std::string());
                *result = services.runTelegramHelper({Phone}, AdminId, QVariant()) ? 1 : 0;
            }));
    }

    // Starts the upload of the archive row on a job thread, as the upload
    // thread does.
    void startUploadJob(qlonglong id)
    {
        // The id is copied into the job, which may run on after the caller has returned.
        // Completion has to be observed through the database row, the helper's log or
        // waitForJobs().
        QVERIFY(JobThreads::instance().start(
            "test upload",
            [id] {
                Corvane::TelegramUploadHandler::runUploadJob(DTO::makeShared(DTO{{"archiveId", id}}));
            }));
    }

    // Waits until no job of the process is running, whichever case started it. The macro keeps the
    // event loop turning, so signals and network traffic go on meanwhile.
    void waitForJobs() { QTRY_COMPARE_WITH_TIMEOUT(JobThreads::instance().running(), 0, 60000); }

    // Scans the whole log of the case, so it belongs at the end, after the runs whose lines it has
    // to cover.
    void checkNoSecretLogged()
    {
        for (const QString& line : harness->log().lines())
        {
            QVERIFY2(!line.contains(Phone), qPrintable(line));
            QVERIFY2(!line.contains(LoginCode), qPrintable(line));
        }
    }

private slots:
    // Global data: the whole set of cases is run once for each driver row, and init() fetches the
    // current one.
    void initTestCase_data() { TestDbBackend::addDriverRows(); }

    // Registered by name so that a signal carrying an SpDto can be delivered through a queued
    // connection between threads.
    void initTestCase() { qRegisterMetaType<SpDto>("SpDto"); }

    void init()
    {
        QFETCH_GLOBAL(QString, driver);
        // Decided before the harness is made, so that no start is tried without a PostgreSQL
        // server to talk to.
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run of the Telegram uploads is skipped");
        harness = std::make_unique<ServerHarness>();
        QString error;
        QVERIFY2(harness->start(&error, driver), qPrintable(error));
        // Start-up gave every user a default settings row; each case makes the one it needs.
        harness->db()->execUpdate("DELETE FROM telegramSettings WHERE id > 1", {});
        // The program is put in place before the Telegram part of start-up runs, so nothing
        // started there can meet an empty helper folder.
        installHelper();
        Corvane::Bootstrap::initTelegram();
        // Cases may hand work to the handler at once, so its thread has to be running before they
        // begin.
        QTRY_VERIFY(SpSingleton<Corvane::TelegramUploadHandler>::handle()->isRunning());
        admin = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*admin, "admin"));
        // Drops the messages of the sign-in, so that the ordered push lists contain only what the
        // case itself caused.
        admin->clearReceived();
    }

    void cleanup()
    {
        // Jobs use the database and the helper folder, so they have to end before the harness
        // goes; the client is dropped in between, while its server still exists.
        waitForJobs();
        admin.reset();
        harness.reset();
    }

    // A finished event recording with a person, from the recording handler's
    // request to the helper and back: the arguments, the working folder
    // cleared of an earlier run's files, the status copied while the helper
    // runs and at its end, and the YouTube columns of the same row kept.
    void uploadHandsTheClipToTheHelper()
    {
        // No group name is given, which makes the upload fall back to "Vexoscope"; the row is
        // checked for that name at the end.
        addSettings(AdminId, true, QString());
        const qlonglong id = addArchiveRow(AdminId, 0);
        QVERIFY(QDir().mkpath(workFolder(AdminId)));
        // Leftovers of an earlier run. If they survived, the old error could be read as this run's
        // failure and the old code as an answer. The helper reports the files it finds at its
        // start as "present", which must be empty.
        for (const char* name : {"status", "err.json", "code.json", "codeOut.json"})
        {
            QFile stale(workFolder(AdminId) + "/" + name);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("{\"error\": \"from an earlier run\", \"code\": \"11111\"}");
        }
        // The helper reports "uploading", then holds until a file named "go" appears, then reports
        // "sent". The hold gives the case a window to look at the row in the middle of a run.
        setScenario(
            {{"upload", QJsonObject{{"status", "uploading"}, {"waitFor", "go"}, {"finalStatus", "sent"}}}});

        // Goes in through the recording handler's signal instead of calling runUploadJob(), so the
        // path from the signal to the upload job is covered as well.
        auto* recordings = SpSingleton<Corvane::ContextProducerSignalHandler>::handle().data();
        emit recordings->telegramUploadRequested(DTO::makeShared(DTO{{"archiveId", id}}));

        // The helper's own marker that it is running; everything up to the creation of "go"
        // happens during the upload.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(helperDir() + "/upload.started"), 30000);
        QVERIFY(pushed("status", "uploading"));
        // The settings row's status is pushed first, then the archive row's is written.
        QTRY_COMPARE_WITH_TIMEOUT(archiveRow(id).value("tguploadedstatus").toString(), QString("uploading"),
                                  10000);
        // The YouTube job of the same recording writes its columns meanwhile.
        harness->db()->execUpdate(
            "UPDATE archive SET youtubeUploadedStatus = :s, youtubeLoadAttempts = 2 WHERE id = :id",
            {{":s", "OK"}, {":id", id}});
        // Opening creates the empty file, and the temporary closes it at the end of the statement.
        // Its existence alone releases the helper.
        QFile(helperDir() + "/go").open(QIODevice::WriteOnly);
        // The end time turns positive only after the helper has finished. The job may still have
        // work after writing it, hence the wait for the jobs that follows.
        QTRY_VERIFY_WITH_TIMEOUT(archiveRow(id).value("dtendtgload").toLongLong() > 0, 30000);
        waitForJobs();

        const QList<QJsonObject> runs = helperRuns();
        QCOMPARE(runs.size(), 1);
        // Device name, start in local time, detected object. With the machine's zone at UTC this
        // is "cam 1 Fri Dec 12 12:00:00 2025 person"; the conversion here keeps the case
        // independent of the zone.
        const QString caption =
            "cam 1 " + QDateTime::fromMSecsSinceEpoch(ClipStart).toLocalTime().toString(Qt::TextDate) +
            " person";
        // The helper takes its values by position: phone, group, file, caption, media type. The
        // leading "+" of the phone is kept.
        QCOMPARE(runs[0].value("args").toArray(),
                 (QJsonArray{Phone, "Vexoscope", harness->app().root() + "/VideoArchive/events/clip 1.mp4",
                             caption, "video/mp4"}));
        // Both sides are made canonical, because a process may report its folder with symbolic
        // links resolved while the test path still contains them.
        QCOMPARE(QFileInfo(runs[0].value("cwd").toString()).canonicalFilePath(),
                 QFileInfo(workFolder(AdminId)).canonicalFilePath());
        QCOMPARE(runs[0].value("cwdMode").toString(), QString("0o700"));
        QCOMPARE(runs[0].value("present").toArray(), QJsonArray());

        const QVariantMap archive = archiveRow(id);
        QCOMPARE(archive.value("tgloadattempts").toInt(), 1);
        QCOMPARE(archive.value("tguploadedstatus").toString(), QString("sent"));
        QVERIFY(archive.value("dtstarttgload").toLongLong() > 0);
        QVERIFY(archive.value("dtendtgload").toLongLong() >= archive.value("dtstarttgload").toLongLong());
        // The upload may write only its own columns. If it saved the complete row as read at its
        // start, the "OK" and the 2 stored meanwhile would be overwritten.
        QCOMPARE(archive.value("youtubeuploadedstatus").toString(), QString("OK"));
        QCOMPARE(archive.value("youtubeloadattempts").toInt(), 2);
        const QVariantMap settings = settingsRow(AdminId);
        QCOMPARE(settings.value("groupname").toString(), QString("Vexoscope"));
        QCOMPARE(settings.value("status").toString(), QString("sent"));

        QVERIFY(pushed("status", "sent"));
        QVERIFY(admin->waitForFn("telegramSettings_srUpdated"));
        // By now the archive update must have arrived, so this one is checked without waiting.
        QVERIFY(received("archive_srUpdated"));
        QVERIFY(!harness->log().contains("telegram dipatch failed!"));
        checkNoSecretLogged();
    }

    // "attempts" is the count stored before the job and "attemptsAfter" the one after it. "runs"
    // tells whether the helper is started, "ended" whether the end time is written, and "lines"
    // holds texts that must occur in the log. A case that does not list the failure line must not
    // log it.
    void uploadOutcomes_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<SettingsRow>("settings");
        QTest::addColumn<bool>("knownRow");
        QTest::addColumn<bool>("helperInstalled");
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<int>("attemptsAfter");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QStringList>("lines");

        const QString failed = "telegram dipatch failed!";
        const QJsonObject sent{{"finalStatus", "sent"}};
        // The limit is four attempts. A stored 3 becomes 4 and the helper runs; a stored 4 in the
        // next case is refused, stays 4 and gets neither a run nor an end time.
        QTest::newRow("fourth attempt runs") << 3 << SettingsRow::Enabled << true << true << sent << true << 4
                                             << "sent" << true << QStringList();
        QTest::newRow("fifth attempt refused") << 4 << SettingsRow::Enabled << true << true << sent << false
                                               << 4 << "max tries" << false << QStringList();
        // The helper leaves with 3 but writes no err.json, and the upload counts as sent: failure
        // is read from err.json, not from the exit status.
        QTest::newRow("exit status alone is no failure")
            << 0 << SettingsRow::Enabled << true << true << QJsonObject{{"finalStatus", "sent"}, {"exit", 3}}
            << true << 1 << "sent" << true << QStringList();
        // A failed upload still gets its end time and keeps the helper's last status; the failure
        // shows in the log.
        QTest::newRow("err.json") << 0 << SettingsRow::Enabled << true << true
                                  << QJsonObject{{"finalStatus", "flood"},
                                                 {"err", "{\"error\": \"FLOOD_WAIT\"}"}}
                                  << true << 1 << "flood" << true << QStringList{"() \"FLOOD_WAIT\"", failed};
        // The presence of err.json is enough to fail the upload, even when its "error" member is
        // missing. The helper wrote no status, so the column stays at "created".
        QTest::newRow("err.json without its member")
            << 0 << SettingsRow::Enabled << true << true << QJsonObject{{"err", "{\"reason\": 5}"}} << true
            << 1 << "created" << true << QStringList{"parseAndDisplayErrorForTelegram() null", failed};
        QTest::newRow("err.json not JSON")
            << 0 << SettingsRow::Enabled << true << true << QJsonObject{{"err", "oops"}} << true << 1
            << "created" << true << QStringList{"invalid error json ", failed};
        // A crash does count as failure, unlike a plain non-zero exit, and the status copied
        // before it remains.
        QTest::newRow("helper crashes")
            << 0 << SettingsRow::Enabled << true << true << QJsonObject{{"status", "half"}, {"crash", true}}
            << true << 1 << "half" << true << QStringList{"helper program crashed", failed};
        // The attempt is counted although no helper could be started, so a missing program uses up
        // tries too.
        QTest::newRow("helper missing")
            << 0 << SettingsRow::Enabled << true << false << sent << false << 1 << "created" << true
            << QStringList{"can't find ../lib/3rdparty/telegram/pellmora", failed};
        // Uploads that are switched off also use up an attempt, but the job stops before the end
        // time and logs no failure.
        QTest::newRow("uploads off") << 0 << SettingsRow::Disabled << true << true << sent << false << 1
                                     << "created" << false << QStringList();
        QTest::newRow("no settings row") << 0 << SettingsRow::None << true << true << sent << false << 1
                                         << "created" << false << QStringList{"can't get ownerID"};
        // The job gets an id that does not exist. The counts given here are not used; the check is
        // that the real row stays untouched.
        QTest::newRow("unknown archive row") << 0 << SettingsRow::Enabled << false << true << sent << false
                                             << 0 << QString() << false << QStringList{"get by id failed"};
    }

    // One upload job per case, run on the test's thread: whether the helper
    // runs, the row's attempt count, status and end time, and the log lines.
    void uploadOutcomes()
    {
        QFETCH(int, attempts);
        QFETCH(SettingsRow, settings);
        QFETCH(bool, knownRow);
        QFETCH(bool, helperInstalled);
        QFETCH(QJsonObject, scenario);
        QFETCH(bool, runs);
        QFETCH(int, attemptsAfter);
        QFETCH(QString, statusAfter);
        QFETCH(bool, ended);
        QFETCH(QStringList, lines);

        if (settings != SettingsRow::None)
            addSettings(AdminId, settings == SettingsRow::Enabled, "my group");
        else // start-up made one for every user
            harness->db()->execUpdate("DELETE FROM telegramSettings WHERE rstIdOwner = :o",
                                      {{":o", AdminId}});
        // The settings have to be in their final state before the job below, which reads them
        // during its run.
        const qlonglong id = addArchiveRow(AdminId, attempts);
        setScenario({{"upload", scenario}});
        // Only the program is removed; the folder and the scenario stay, so the missing file is
        // the sole reason for the failure.
        if (!helperInstalled)
            QVERIFY(QFile::remove(helperDir() + "/pellmora"));

        // A direct call that returns when the upload is over, so the database and log checks below
        // need no waiting. Adding 1000 to the id points beyond the rows of this case.
        Corvane::TelegramUploadHandler::runUploadJob(
            DTO::makeShared(DTO{{"archiveId", knownRow ? id : id + 1000}}));

        const QList<QJsonObject> helperRunsMade = helperRuns();
        QCOMPARE(helperRunsMade.size(), runs ? 1 : 0);
        // A group name from the settings row reaches the helper unchanged, in contrast to the
        // empty one that is replaced.
        if (runs)
            QCOMPARE(helperRunsMade[0].value("args").toArray().at(1).toString(), QString("my group"));
        // The real row is read even when the job got an unknown id; it must then still show the
        // old count and "created".
        const QVariantMap archive = archiveRow(id);
        QCOMPARE(archive.value("tgloadattempts").toInt(), knownRow ? attemptsAfter : attempts);
        QCOMPARE(archive.value("tguploadedstatus").toString(), knownRow ? statusAfter : QString("created"));
        QCOMPARE(archive.value("dtendtgload").toLongLong() > 0, ended);
        for (const QString& line : lines)
            VERIFY_TOLD(harness->log().contains(line), harness->log().lines().join('\n'));
        if (!lines.contains("telegram dipatch failed!"))
            QVERIFY(!harness->log().contains("telegram dipatch failed!"));
        // A refused attempt must reach the client too. The message travels over the connection, so
        // this check has to wait although the job is done.
        if (statusAfter == "max tries")
            QVERIFY(admin->waitForFn("archive_srUpdated"));
        checkNoSecretLogged();
    }

    // The account link: an unlink run that cleans up, then the link run that
    // asks for the login code; every flag change reaches the owner's client
    // as one push, in the order of the link's states, and the code goes to
    // the helper in an owner-only file.
    void linkPushesEachStateOfTheLink()
    {
        // Uploads are off here: the link does not depend on the "enabled" column.
        addSettings(AdminId, false, QString());
        setScenario(
            {{"unlink", QJsonObject{{"finalStatus", "logged out"}}},
             {"link", QJsonObject{{"status", "code sent"}, {"askCode", true}, {"finalStatus", "linked"}}}});
        auto result = std::make_shared<std::atomic<int>>(-1);
        startLink(result);

        // From here the link run waits for a code, so the pushes taken next show precisely what
        // the user sees when asked.
        QVERIFY(pushed("isNeedToConfirmCode", true));
        // Asked for the code, the user already reads the helper's status
        // (the code was sent).
        const QList<Push> asked = fieldPushes();
        // indexOf gives -1 for a push that never came, and -1 would also pass as "before". That is
        // why the check asks for codeSent >= 0 as well.
        const int codeSent = asked.indexOf(Push("status", "code sent"));
        QVERIFY2(codeSent >= 0 && codeSent < asked.indexOf(Push("isNeedToConfirmCode", true)),
                 qPrintable(describe(asked)));
        // The user types the code: the settings row's "code" column.
        harness->db()->execUpdate("UPDATE telegramSettings SET code = :c WHERE rstIdOwner = :o",
                                  {{":c", LoginCode}, {":o", AdminId}});
        QTRY_COMPARE_WITH_TIMEOUT(result->load(), 1, 60000);
        // "isLink" is the last flag push of a successful link, so once it has arrived the flag
        // list taken below is complete.
        QVERIFY(pushed("isLink", true));

        const QList<Push> pushes = fieldPushes();
        const QStringList flags{"isLinking", "isNeedToConfirmCode", "isCodeChecking", "isLink"};
        // The whole sequence is compared, so an additional push fails as well. The end of a run
        // lowers all three progress flags even if they are already down, which is why false values
        // repeat. Asking for the code swaps isLinking for isNeedToConfirmCode; receiving it swaps
        // that for isCodeChecking.
        const QList<Push> expectedFlags{
            // the clean-up unlink run ends
            {"isLinking", false},
            {"isNeedToConfirmCode", false},
            {"isCodeChecking", false},
            {"isLink", false},
            // the link run
            {"isLinking", true},
            {"isLinking", false},
            {"isNeedToConfirmCode", true},
            {"isNeedToConfirmCode", false},
            {"isCodeChecking", true},
            {"isLinking", false},
            {"isNeedToConfirmCode", false},
            {"isCodeChecking", false},
            {"isLink", true},
        };
        QCOMPARE(only(pushes, flags), expectedFlags);
        const QList<Push> expectedStatuses{{"status", "waiting..."}, {"status", "clean..."},
                                           {"status", "logged out"}, {"status", "link..."},
                                           {"status", "code sent"},  {"status", "linked"}};
        // The helper's status may be pushed more than once while it stays the same, so repeats are
        // dropped before the comparison; the order of the distinct values is still strict.
        QVERIFY2(only(pushes, {"status"}, true) == expectedStatuses, qPrintable(describe(pushes)));
        // The code column is cleared before the run and never pushed with the code.
        QCOMPARE(only(pushes, {"code"}), (QList<Push>{{"code", ""}}));

        const QList<QJsonObject> runs = helperRuns();
        QCOMPARE(runs.size(), 2);
        // The arguments tell the two runs apart: none for the unlink, just the phone for the link.
        QCOMPARE(runs[0].value("args").toArray(), QJsonArray());
        QCOMPARE(runs[1].value("args").toArray(), QJsonArray{Phone});
        QJsonObject answer;
        for (const QJsonObject& entry : helperLog())
            if (entry.contains("codeOut"))
                answer = entry;
        // The file is compared byte for byte, as the indented form of QJsonDocument: the member on
        // its own line after four spaces, and a newline at the end.
        QCOMPARE(answer.value("codeOut").toString(), QString("{\n    \"code\": \"%1\"\n}\n").arg(LoginCode));
        QCOMPARE(answer.value("codeOutMode").toString(), QString("0o600"));

        const QVariantMap settings = settingsRow(AdminId);
        QCOMPARE(settings.value("islink").toBool(), true);
        // The code is gone from the row after use, so it does not stay in the database.
        QCOMPARE(settings.value("code").toString(), QString());
        QCOMPARE(settings.value("islinking").toBool(), false);
        QCOMPARE(settings.value("isneedtoconfirmcode").toBool(), false);
        QCOMPARE(settings.value("iscodechecking").toBool(), false);
        checkNoSecretLogged();
    }

    // A code stored while the link does not ask for one (typed late, or
    // for a run that never asks) does not outlive the link.
    void codeLeftInTheRowGoesWithTheLink()
    {
        addSettings(AdminId, false, QString());
        // The link holds for "go" and never asks for a code, so nothing in the run would consume
        // one.
        setScenario({{"link", QJsonObject{{"waitFor", "go"}, {"finalStatus", "linked"}}}});
        auto result = std::make_shared<std::atomic<int>>(-1);
        startLink(result);
        // The start of the link run comes after startLink() has emptied the code column. Storing
        // the code earlier would let that step remove it, and the case would not show the clearing
        // at the end of the link.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(helperDir() + "/link.started"), 30000);
        harness->db()->execUpdate("UPDATE telegramSettings SET code = :c WHERE rstIdOwner = :o",
                                  {{":c", LoginCode}, {":o", AdminId}});
        QFile(helperDir() + "/go").open(QIODevice::WriteOnly);
        QTRY_COMPARE_WITH_TIMEOUT(result->load(), 1, 60000);
        waitForJobs();
        QCOMPARE(settingsRow(AdminId).value("code").toString(), QString());
        QCOMPARE(settingsRow(AdminId).value("islink").toBool(), true);
        for (const QJsonObject& entry : helperLog())
            QVERIFY(!entry.contains("codeOut"));
    }

    // A helper that cannot be started ends the link with its flags down and
    // the reason in the status; "isLink" stays as it was.
    void linkWithoutHelperClearsItsFlags()
    {
        // The row starts as linked, to show that a failed run changes neither this column nor
        // pushes it.
        addSettings(AdminId, false, QString(), true);
        QVERIFY(QFile::remove(helperDir() + "/pellmora"));
        auto result = std::make_shared<std::atomic<int>>(-1);
        startLink(result);
        // The failure comes back as a return value, hence 0; -1 would mean that the job was broken
        // off.
        QTRY_COMPARE_WITH_TIMEOUT(result->load(), 0, 30000);
        const QString reason = "can't find ../lib/3rdparty/telegram/pellmora";
        QVERIFY(pushed("status", reason));

        // Three pushes from the end of the failed unlink, then four from the link: isLinking goes
        // up and all progress flags come down. There is no isLink push in either part, because no
        // helper run took place.
        const QList<Push> expectedFlags{
            {"isLinking", false},     {"isNeedToConfirmCode", false}, {"isCodeChecking", false}, // unlink
            {"isLinking", true},      {"isLinking", false},           {"isNeedToConfirmCode", false},
            {"isCodeChecking", false}};
        // The last pushes may reach the client after the link's result.
        QTRY_COMPARE_WITH_TIMEOUT(
            only(fieldPushes(), {"isLinking", "isNeedToConfirmCode", "isCodeChecking", "isLink"}),
            expectedFlags, 10000);
        const QVariantMap settings = settingsRow(AdminId);
        QCOMPARE(settings.value("islinking").toBool(), false);
        QCOMPARE(settings.value("islink").toBool(), true);
        QCOMPARE(settings.value("status").toString(), reason);
    }

    // A second link while the first waits for its code cancels the first
    // ("cancelled...", "external kill code"), which hands no code over, and
    // then links.
    void secondLinkCancelsTheOneWaitingForItsCode()
    {
        // No final status is set for the first link; with no code arriving it stays waiting until
        // it is cancelled.
        addSettings(AdminId, false, QString());
        setScenario({{"link", QJsonObject{{"askCode", true}}}});
        auto first = std::make_shared<std::atomic<int>>(-1);
        startLink(first);
        QVERIFY(pushed("isNeedToConfirmCode", true));

        // Replaced only once the first link has asked for its code. The second must finish without
        // asking, or it would wait for a code as well.
        setScenario({{"link", QJsonObject{{"finalStatus", "linked"}}}});
        auto second = std::make_shared<std::atomic<int>>(-1);
        startLink(second);
        QTRY_COMPARE_WITH_TIMEOUT(second->load(), 1, 60000);
        waitForJobs();

        // The first job was broken off before it could store a result, while the second returned
        // 1.
        QCOMPARE(first->load(), -1);
        QVERIFY(harness->log().contains("Job test link failed: external kill code"));
        // The last push may still be on its way when the job has ended.
        QVERIFY(pushed("status", "linked"));
        const QList<Push> statuses = only(fieldPushes(), {"status"}, true);
        const int cancelled = statuses.indexOf(Push("status", "cancelled..."));
        QVERIFY(cancelled >= 0);
        // The order shows that the cancelled run was reported before the new one succeeded, so the
        // client ends with the state of the second link.
        QVERIFY(statuses.indexOf(Push("status", "linked")) > cancelled);
        for (const QJsonObject& entry : helperLog())
            QVERIFY(!entry.contains("codeOut"));
        QCOMPARE(settingsRow(AdminId).value("islink").toBool(), true);
    }

    // The orderly stop does not wait out the code's minute: a link waiting
    // for its code ends within the stop's bound, with its flags down.
    void stopEndsALinkWaitingForItsCode()
    {
        addSettings(AdminId, false, QString());
        setScenario({{"link", QJsonObject{{"askCode", true}, {"finalStatus", "linked"}}}});
        auto result = std::make_shared<std::atomic<int>>(-1);
        startLink(result);
        // The stop has to hit the wait for the code itself, so the case goes on only when that
        // wait has been announced.
        QVERIFY(pushed("isNeedToConfirmCode", true));

        const bool ended = JobThreads::instance().stopAndJoin(std::chrono::milliseconds(10000));
        // The job threads are one object shared by all cases. They are reopened before the first
        // check, because a failing QVERIFY returns at once and would leave later cases unable to
        // start jobs.
        JobThreads::instance().reopen();
        QVERIFY(ended);
        QCOMPARE(result->load(), -1);
        QVERIFY(harness->log().contains("Job test link failed: the server stops"));
        // The row is read after the join, so the flags must have been lowered by the job itself
        // before it ended. isLink is false because the unlink run came first and the link never
        // completed.
        const QVariantMap settings = settingsRow(AdminId);
        QCOMPARE(settings.value("isneedtoconfirmcode").toBool(), false);
        QCOMPARE(settings.value("islinking").toBool(), false);
        QCOMPARE(settings.value("islink").toBool(), false);
        for (const QJsonObject& entry : helperLog())
            QVERIFY(!entry.contains("codeOut"));
    }

    // A link while the owner's upload is exchanging with the helper cancels
    // the upload ("cancelled...", "external kill"), then runs its own unlink
    // and link.
    // One helper run at a time in the whole server: another owner's unlink
    // waits for the running upload, which it does not cancel.
    void anotherOwnersRunWaitsForTheRunningOne()
    {
        addSettings(AdminId, true, "admin's group");
        addSettings(User1Id, true, "user1's group");
        const qlonglong id = addArchiveRow(AdminId, 0);
        // The upload holds until "go" exists; the empty unlink scenario ends without waiting for
        // anything, so any delay of the unlink comes from the server.
        setScenario({{"upload", QJsonObject{{"waitFor", "go"}}}, {"unlink", QJsonObject{}}});
        startUploadJob(id);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(helperDir() + "/upload.started"), 30000);
        auto unlinked = std::make_shared<std::atomic<int>>(-1);
        // The result is a bool stored in an int: 1 once the unlink has succeeded, -1 as long as it
        // is still waiting for its turn.
        QVERIFY(JobThreads::instance().start(
            "test unlink", [unlinked]
            { *unlinked = Corvane::ServerServices().runTelegramHelper({}, User1Id, QVariant()); }));
        // The unlink waits (its run would have started within this time).
        QTest::qWait(1500);
        // After the 1.5 seconds only the upload may have been started, and the unlink's result
        // must still be untouched.
        QCOMPARE(helperRuns().size(), 1);
        QCOMPARE(unlinked->load(), -1);

        QFile(helperDir() + "/go").open(QIODevice::WriteOnly);
        QTRY_COMPARE_WITH_TIMEOUT(unlinked->load(), 1, 30000);
        waitForJobs();
        // The end time shows that the upload finished normally; a cancelled one would have none.
        QVERIFY(archiveRow(id).value("dtendtgload").toLongLong() > 0);
        const QList<QJsonObject> runs = helperRuns();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].value("kind").toString(), QString("upload"));
        QCOMPARE(runs[1].value("kind").toString(), QString("unlink"));
        // The waiting run works in the folder of its own owner, not in that of the upload before
        // it.
        QCOMPARE(QDir::cleanPath(runs[1].value("cwd").toString()), workFolder(User1Id));
        // The helper's own report of other runs alive beside it; zero in both entries confirms
        // that the two did not overlap.
        for (const QJsonObject& run : runs)
            QCOMPARE(run.value("othersRunning").toInt(), 0);
    }

    void linkCancelsTheOwnersUpload()
    {
        addSettings(AdminId, true, "my group");
        const qlonglong id = addArchiveRow(AdminId, 0);
        // No file called "never" is created, so the upload cannot end by itself and has to be
        // killed by the link.
        setScenario({{"upload", QJsonObject{{"status", "uploading"}, {"waitFor", "never"}}},
                     {"unlink", QJsonObject{{"finalStatus", "logged out"}}},
                     {"link", QJsonObject{{"finalStatus", "linked"}}}});
        startUploadJob(id);
        // Linking earlier could meet an upload that has no helper yet, and there would be no
        // running exchange to cancel.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(helperDir() + "/upload.started"), 30000);

        auto result = std::make_shared<std::atomic<int>>(-1);
        startLink(result);
        QTRY_COMPARE_WITH_TIMEOUT(result->load(), 1, 60000);
        waitForJobs();

        // One line comes from the cancelled upload, the other from the new run waiting for it to
        // stop.
        QVERIFY(harness->log().contains("external kill"));
        QVERIFY(harness->log().contains("invokeTelegram() waiting for other process to stop..."));
        // The last push may still be on its way when the job has ended.
        QVERIFY(pushed("status", "linked"));
        const QList<Push> statuses = only(fieldPushes(), {"status"}, true);
        const int cancelled = statuses.indexOf(Push("status", "cancelled..."));
        QVERIFY2(cancelled >= 0, qPrintable(QString::number(statuses.size())));
        QVERIFY(statuses.indexOf(Push("status", "linked")) > cancelled);
        QStringList kinds;
        for (const QJsonObject& run : helperRuns())
            kinds << run.value("kind").toString();
        // The unlink and link runs start only after the upload's, and the killed upload is not
        // started again.
        QCOMPARE(kinds, (QStringList{"upload", "unlink", "link"}));
        // The cancelled job ends without its end time.
        QCOMPARE(archiveRow(id).value("dtendtgload").toLongLong(), 0);
        QCOMPARE(settingsRow(AdminId).value("islink").toBool(), true);
    }

    // No value reaches the helper as an option: the phone goes as its digits,
    // a group name that begins with "-" stops the run, a device name that
    // begins with "-" does not open the caption.
    void valuesBeginningWithADashNeverReachTheHelper()
    {
        // The group name would look like an option to the helper. The whole run is refused; the
        // name is not altered.
        addSettings(AdminId, true, "-g");
        // The stored phone has dashes, blanks and brackets around its digits: "--49 (1555) 0001"
        // has to arrive as "4915550001".
        harness->db()->execUpdate(
            "UPDATE telegramSettings SET phone = '--49 (1555) 0001' WHERE rstIdOwner = :o",
            {{":o", AdminId}});
        const qlonglong id = addArchiveRow(AdminId, 0);
        harness->db()->execUpdate("UPDATE archive SET deviceName = '-cam' WHERE id = :id", {{":id", id}});
        setScenario({{"upload", QJsonObject{{"finalStatus", "sent"}}}});

        startUploadJob(id);
        // A refused run still writes the end time, so that column tells when the first job is
        // through.
        QTRY_VERIFY_WITH_TIMEOUT(archiveRow(id).value("dtendtgload").toLongLong() > 0, 30000);
        waitForJobs();
        QCOMPARE(helperRuns().size(), 0);
        QVERIFY(harness->log().contains("is not handed to the helper"));
        QVERIFY(harness->log().contains("telegram dipatch failed!"));

        // Only the group name is changed; the phone and the device name keep their leading dashes
        // for the second upload of the same row.
        harness->db()->execUpdate("UPDATE telegramSettings SET groupName = 'family' WHERE rstIdOwner = :o",
                                  {{":o", AdminId}});
        startUploadJob(id);
        // The end time is already set from the first job and cannot serve as a signal again, so
        // the case waits for the helper's first log entry.
        QTRY_COMPARE_WITH_TIMEOUT(helperRuns().size(), 1, 30000);
        waitForJobs();
        const QJsonArray args = helperRuns().first().value("args").toArray();
        QCOMPARE(args.size(), 5);
        QCOMPARE(args.at(0).toString(), QString("4915550001"));
        QCOMPARE(args.at(1).toString(), QString("family"));
        for (const QJsonValue& arg : args)
            QVERIFY2(!arg.toString().startsWith('-'), qPrintable(arg.toString()));
        // The device name is not dropped: it is still in the caption with its dash, only no longer
        // at the beginning.
        QVERIFY(args.at(3).toString().contains("-cam "));
    }
};

// Runs the cases under a QCoreApplication, which gives them the event loop for timers, signals and
// sockets without any GUI.
QTEST_GUILESS_MAIN(TestTelegram)
#include "tst_telegram.moc"

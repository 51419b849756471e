// The "telegramSettings" controller on a harness server over loopback,
// signed in as the administrator (user id 2; the proxy file is the whole
// server's, which only the administrator changes): the default rows and the link-state reset
// of start-up, the helper's proxy file (its content after each update, its
// mode, the info request copying it back into the row), values the helper
// could misread refused with nothing written, and the account-link job that
// an update starts, seen through the program services' fake helper run.
#include "ServerHarness.h"
#include "ToldFailure.h"

#include "vexoServerController/controller/TelegramSettingsController.h"
#include "vexoServerController/controller/YoutubeSettingsController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>
#include <sys/stat.h>

#ifndef CORVANE_TELEGRAM_DRIVER
// This default applies when the build defines no driver. The value goes to the harness at start-up
// and is compared with "QPSQL" twice below, for the skip and for the trigger syntax, so the same
// cases can be built against PostgreSQL.
#define CORVANE_TELEGRAM_DRIVER "QSQLITE"
#endif

using ServerController::TelegramSettingsController;
using VexoCore::DTO;

namespace
{
// This has to be the id of the account that initTestCase signs in as "admin": row(), the SQL that
// prepares rows and the expected helper call texts all rely on it.
constexpr int User1 = 2; // the administrator

// Gives the permission bits alone. A regular file with st_mode 0100600 yields 0600 because the
// mask drops the file type; a path that cannot be read yields -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// The marker keeps a missing file apart from an empty one, which would both read as no bytes, so a
// comparison with expected content also notices a deleted file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// The file is closed, and so flushed, when the function returns; the server therefore finds the
// whole content at the next request.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Expected contents come from Qt's own JSON writer and are compared byte for byte. QJsonObject
// keeps its keys sorted, so the order in which a test lists them does not matter.
QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}
} // namespace

// All tests share one server, one signed-in client, the settings rows and the proxy file. Qt Test
// runs the slots in the order they are declared, and some depend on it: the first update must find
// no helper folder, and the test that deletes the administrator's row must stay at the end.
class TestTelegramSettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    // It is created after the harness and reset before it, so the client never outlives the server
    // it talks to. Both pointers stay null when initTestCase skips the run.
    std::unique_ptr<WireTestClient> user1;
    QString driver;

    QString proxyPath() const { return harness->app().root() + "/lib/3rdparty/telegram/userProxy.txt"; }

    // The owner's row, booleans as "true"/"false", column names in lower case.
    QVariantMap row(int owner = User1)
    {
        // Reads the table directly instead of asking the server, so a test sees what was stored
        // and not what an answer shows; the two differ for the masked proxy password.
        QSqlQuery q = harness->db()->execSelect("SELECT * FROM telegramSettings WHERE rstIdOwner = :o",
                                                {{":o", owner}});
        // With no row for the owner the map stays empty, and later look-ups give empty strings
        // instead of reading from a query that stands on no record.
        QVariantMap values;
        if (!q.next())
            return values;
        // Everything here is read as text, the integer port included, so a stored 9050 compares as
        // "9050" with either driver.
        for (const char* name :
             {"phone", "code", "groupName", "status", "ip", "port", "protocol", "proxyLogin", "proxyPass"})
            values.insert(QString(name).toLower(), q.value(name).toString());
        // SQLite has no boolean type of its own and PostgreSQL has one. Going through toBool()
        // turns both into the same two words, so the comparisons do not depend on the driver.
        for (const char* name :
             {"enabled", "isLink", "isLinking", "isNeedToConfirmCode", "isCodeChecking", "forWhiteUpdate"})
            values.insert(QString(name).toLower(), q.value(name).toBool() ? "true" : "false");
        values.insert("id", q.value("id").toString());
        return values;
    }

    // The answer tells whether the update was accepted, not that a link job it started is done.
    // Tests that look at helper calls or the final status call jobsEnded() first.
    DTO update(const QJsonObject& values)
    {
        return user1->ask("telegramSettings_trUpdate", DTO{{"values", values}});
    }

    // Waits until the link jobs started so far have ended.
    bool jobsEnded()
    {
        // The wait goes through QTest::qWait, which keeps this thread's event loop running, so the
        // client can go on receiving pushes. The counter is read once more after the loop, so
        // running into the 20 second deadline with a job still active returns false.
        QDeadlineTimer deadline(20000);
        while (TelegramSettingsController::runningLinkJobs() > 0 && !deadline.hasExpired())
            QTest::qWait(20);
        return TelegramSettingsController::runningLinkJobs() == 0;
    }

    // The texts of the "status" pushes received so far, in order.
    QStringList statusPushes()
    {
        // Pushes that set other fields are passed over. Since init() empties the client's received
        // messages, the list covers the current test or data row only.
        QStringList texts;
        for (const DTO& m : user1->messages())
            if (m.value("FN").toString() == "telegramSettings_srSetFieldValue" &&
                m.value("entry").toObject().contains("status"))
                texts << m.value("entry").toObject().value("status").toString();
        return texts;
    }

private slots:
    void initTestCase()
    {
        driver = CORVANE_TELEGRAM_DRIVER;
        // A skip here skips every test of the class, but cleanupTestCase still runs, which is why
        // it has to cope with a null harness.
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        user1 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*user1, "admin"));
    }
    void cleanupTestCase()
    {
        // Link jobs are waited for before the client and then the server are torn down, so none is
        // still running when the database and services it works with go away.
        QVERIFY(!harness || jobsEnded());
        user1.reset();
        harness.reset();
    }
    void init()
    {
        // This runs before each data row as well as each plain test. Without it a push left over
        // from the row before could satisfy a wait or turn up in statusPushes().
        if (user1)
            user1->clearReceived();
    }

    // ---- start-up

    void startUpMakesDefaultRowsAndClearsLinkStates()
    {
        auto count = [this](const QString& table)
        {
            // Table names cannot be bound as parameters, so the name is joined into the text. Only
            // rows of users above id 1 count, and a failing query gives -1, which matches no
            // expected count.
            QSqlQuery q = harness->db()->execSelect(
                "SELECT COUNT(*) FROM " + table + " WHERE rstIdOwner IN (SELECT id FROM users WHERE id > 1)",
                {});
            return q.next() ? q.value(0).toInt() : -1;
        };
        auto users = [this]
        {
            QSqlQuery q = harness->db()->execSelect("SELECT COUNT(*) FROM users WHERE id > 1", {});
            return q.next() ? q.value(0).toInt() : -1;
        };
        // The harness ran start-up's table step: one row of each per user.
        QCOMPARE(users(), 4);
        QCOMPARE(count("telegramSettings"), 4);
        QCOMPARE(count("youtubeSettings"), 4);
        QVERIFY(!harness->log().contains("not available yet: TelegramSettingsController"));
        QVERIFY(!harness->log().contains("not available yet: YoutubeSettingsController"));
        QCOMPARE(row().value("status").toString(), QString("n/a"));

        // A user without rows (as one added while the server ran) gets them
        // at the next start; a run that ended while linking leaves no flag
        // set, and keeps "isLink" and "status".
        harness->db()->execUpdate("DELETE FROM telegramSettings WHERE rstIdOwner = 5", {});
        harness->db()->execUpdate("DELETE FROM youtubeSettings WHERE rstIdOwner = 5", {});
        QCOMPARE(count("telegramSettings"), 3);
        QCOMPARE(count("youtubeSettings"), 3);
        // The row is put into the state of a run that stopped while linking. "isLink" and "status"
        // also get values other than their defaults, so a reset that touched them would show
        // below.
        harness->db()->execUpdate(
            "UPDATE telegramSettings SET isLinking = :t, isCodeChecking = :t, "
            "isNeedToConfirmCode = :t, forWhiteUpdate = :t, isLink = :t, status = 'link...' "
            "WHERE rstIdOwner = :o",
            {{":t", true}, {":o", User1}});
        // A flag on a second user's row shows that the reset covers other owners too, not just the
        // administrator.
        harness->db()->execUpdate("UPDATE telegramSettings SET isNeedToConfirmCode = :t WHERE rstIdOwner = 4",
                                  {{":t", true}});
        // The create step has to add what user 5 lacks and pass over the three users who have
        // their rows, so each count goes from 3 back to 4.
        ServerController::YoutubeSettingsController(harness->db()).createDefaultSettingsForAllUser();
        TelegramSettingsController startup(harness->db());
        startup.createDefaultSettingsForAllUser();
        startup.resetSettingsForAllUser();
        QCOMPARE(count("telegramSettings"), 4);
        QCOMPARE(count("youtubeSettings"), 4);
        // Twice changes nothing.
        ServerController::YoutubeSettingsController(harness->db()).createDefaultSettingsForAllUser();
        startup.createDefaultSettingsForAllUser();
        // Inserting without looking for an existing row would give 8 here instead of 4.
        QCOMPARE(count("telegramSettings"), 4);
        QCOMPARE(count("youtubeSettings"), 4);

        const QVariantMap own = row();
        QCOMPARE(own.value("islinking").toString(), QString("false"));
        QCOMPARE(own.value("iscodechecking").toString(), QString("false"));
        QCOMPARE(own.value("isneedtoconfirmcode").toString(), QString("false"));
        QCOMPARE(own.value("forwhiteupdate").toString(), QString("false"));
        QCOMPARE(own.value("islink").toString(), QString("true"));
        QCOMPARE(own.value("status").toString(), QString("link..."));
        QCOMPARE(row(4).value("isneedtoconfirmcode").toString(), QString("false"));
        // The protected users row 1 never gets one.
        QSqlQuery none = harness->db()->execSelect(
            "SELECT COUNT(*) FROM telegramSettings WHERE rstIdOwner = 1 AND id > 1", {});
        // The query leaves out the settings row with id 1, so user 1 may own that one; a further
        // row inserted by the create step would be counted.
        QVERIFY(none.next());
        QCOMPARE(none.value(0).toInt(), 0);
        // The link state is put back by hand, because the reset just tested keeps both of these
        // columns.
        harness->db()->execUpdate(
            "UPDATE telegramSettings SET isLink = :f, status = 'n/a' WHERE rstIdOwner = :o",
            {{":f", false}, {":o", User1}});
    }

    // ---- proxy file

    void proxyFileFollowsTheUpdates()
    {
        // This must stay the first test that sends an update. The start-up test before it works on
        // the database alone, so the helper folder does not exist yet; the later tests create it
        // themselves.
        const QString file = proxyPath();
        // A fresh installation has no helper folder: it is made for the file.
        QVERIFY(!QDir(QFileInfo(file).absolutePath()).exists());
        DTO answer = update({{"ip", "10.1.1.1"}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(row().value("ip").toString(), QString("10.1.1.1"));

        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        struct Step
        {
            // It is shown when a check of the step fails, since the steps run in one loop and not
            // as data rows.
            const char* name;
            QByteArray before; // empty: the file as the step before left it; "-": removed
            QJsonObject values;
            // This is the whole file expected afterwards, not just the changed keys, so a proxy
            // key that the request leaves out has to be carried over from the file before.
            QJsonObject after;
        };
        // The order matters, because a step with an empty "before" builds on the file its
        // predecessor left. The port step expects the host stored one step earlier. The empty-text
        // step starts from the five keys of the step above it: "ip" and "port" become empty, while
        // "protocol", "proxyLogin" and "proxyPass" stay.
        const QList<Step> steps = {
            {"the first update makes the file, empty without proxy keys", "-", {{"enabled", true}}, {}},
            {"a proxy key is stored as received",
             "",
             {{"ip", "proxy.example.org"}},
             {{"ip", "proxy.example.org"}}},
            {"the port joins the host as a number",
             "",
             {{"port", 1080}},
             {{"ip", "proxy.example.org"}, {"port", 1080}}},
            {"an update without proxy keys keeps them",
             indented(
                 {{"ip", "h"}, {"port", 1}, {"protocol", "SOCKS5"}, {"proxyLogin", "l"}, {"proxyPass", "p"}}),
             {{"enabled", false}, {"groupName", "g"}},
             {{"ip", "h"}, {"port", 1}, {"protocol", "SOCKS5"}, {"proxyLogin", "l"}, {"proxyPass", "p"}}},
            {"an empty text is stored too",
             "",
             {{"ip", ""}, {"port", ""}},
             {{"ip", ""}, {"port", ""}, {"protocol", "SOCKS5"}, {"proxyLogin", "l"}, {"proxyPass", "p"}}},
            {"a file holding an array is rewritten as an object",
             "[1, 2]",
             {{"proxyLogin", "me"}, {"phone", "+1 555"}},
             {{"proxyLogin", "me"}}},
            {"keys of others stay",
             "{\"extra\": [1]}",
             {{"protocol", "mtproto"}},
             {{"extra", QJsonArray{1}}, {"protocol", "mtproto"}}},
            {"other request keys are never written",
             "-",
             {{"proxyPass", "secret"}, {"code", "123"}, {"status", "x"}},
             {{"proxyPass", "secret"}}},
        };
        for (const Step& step : steps)
        {
            if (step.before == "-")
                QFile::remove(file);
            else if (!step.before.isEmpty())
                writeBytes(file, step.before);
            answer = update(step.values);
            // The step's name is the failure text here, as a refused update would otherwise not
            // tell which step sent it.
            QVERIFY2(answer.value("RES").toBool(), step.name);
            // Qt's indented form: sorted keys, four blanks, a final line feed.
            QCOMPARE(fileBytes(file), indented(step.after));
            // The file holds the proxy password in plain text, so only its owner may read it.
            // writeBytes() truncates in place and keeps the mode of the file it finds, so the mode
            // seen here is one the server set.
            QVERIFY2(modeOf(file) == 0600, step.name);
        }
        // No temporary file of the atomic replace is left beside it.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), QStringList{"userProxy.txt"});
    }

    void infoCopiesTheFileIntoTheRow()
    {
        const QString file = proxyPath();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        // The value 'old' occurs in none of the files below, so it shows at once whether the
        // request copied something into the row.
        harness->db()->execUpdate(
            "UPDATE telegramSettings SET ip = 'old', proxyPass = 'old' WHERE rstIdOwner = :o",
            {{":o", User1}});
        // A file without any proxy key leaves the row alone and answers it.
        for (const QByteArray& content : {QByteArray("{\"extra\": 1}"), QByteArray("not json"), QByteArray()})
        {
            // The empty entry of the list stands for a missing file, not for an empty one.
            // Together the three cases cover valid JSON without a proxy key, text that is no JSON,
            // and no file.
            if (content.isEmpty())
                QFile::remove(file);
            else
                writeBytes(file, content);
            const DTO answer = user1->ask("telegramSettings_trInfo");
            QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
            QCOMPARE(answer.value("entry").toObject().value("ip").toString(), QString("old"));
        }

        // The "extra" key belongs to none of the proxy settings; it is there to show that a
        // foreign key does not disturb copying the known ones.
        writeBytes(file, indented({{"ip", "10.0.0.9"}, {"port", 9050}, {"proxyPass", "pw"}, {"extra", 1}}));
        DTO answer = user1->ask("telegramSettings_trInfo");
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        const QJsonObject entry = answer.value("entry").toObject();
        QCOMPARE(entry.value("ip").toString(), QString("10.0.0.9"));
        // Going through a variant accepts the port as a JSON number or as digits in a text; the
        // test fixes the value, not its JSON type.
        QCOMPARE(entry.value("port").toVariant().toInt(), 9050);
        // Answers show the proxy password masked; the row holds it.
        QCOMPARE(entry.value("proxyPass").toString(), QString("***"));
        QCOMPARE(row().value("proxypass").toString(), QString("pw"));
        QCOMPARE(row().value("ip").toString(), QString("10.0.0.9"));
        QCOMPARE(row().value("port").toString(), QString("9050"));
        // The empty port of "none" reads into the integer column as 0.
        writeBytes(file, indented({{"port", ""}}));
        answer = user1->ask("telegramSettings_trInfo");
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QCOMPARE(row().value("port").toString(), QString("0"));
        // The password never reaches the log.
        QVERIFY(harness->log().lines().filter("\"pw\"").isEmpty());
    }

    // ---- checked values

    void valuesTheHelperCouldMisreadAreRefused_data()
    {
        // Each row is one request. An accepted one must be stored, and a refused one must leave
        // the file, the database row and the helper calls as they were.
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<bool>("accepted");
        const auto row = [](const char* name, QJsonObject values, bool accepted)
        { QTest::newRow(name) << values << accepted; };
        // Separators between digits are tolerated, while a plus counts only in front and only with
        // digits after it. The refused "--proxy=evil" also presses link, so that row shows a bad
        // phone starting no helper run.
        row("phone with blanks, brackets and dashes", {{"phone", "+7 (912) 345-67-89"}}, true);
        row("phone in square brackets", {{"phone", "[8] 800 555"}}, true);
        row("empty phone", {{"phone", ""}}, true);
        row("phone with a letter", {{"phone", "+7912a"}}, false);
        row("phone that is a plus only", {{"phone", "+"}}, false);
        row("phone with a plus inside", {{"phone", "7+912"}}, false);
        row("phone that is an option", {{"phone", "--proxy=evil"}, {"linkPressed", true}}, false);
        // The digits alone would be a valid phone, but a JSON number is refused: the phone has to
        // arrive as a text.
        row("phone as a number", {{"phone", 79123456789.0}}, false);
        row("host name", {{"ip", "proxy-1.example.org"}}, true);
        row("IPv4 address", {{"ip", "192.168.0.10"}}, true);
        row("IPv6 address", {{"ip", "::1"}}, true);
        row("empty host", {{"ip", ""}}, true);
        row("host with a blank", {{"ip", "proxy example"}}, false);
        row("host with a scheme", {{"ip", "socks5://h"}}, false);
        // Split at the dots this gives "a", "" and "b"; the empty middle label is what makes it
        // invalid.
        row("host with an empty label", {{"ip", "a..b"}}, false);
        row("host label starting with a dash", {{"ip", "-a.b"}}, false);
        row("host with a new line", {{"ip", "h\nX"}}, false);
        // Ports run from 0 to 65535, with 65536 and -1 as the first values outside. A number,
        // digits in a text, null and the empty text used by the proxy file test all pass.
        row("port 0", {{"port", 0}}, true);
        row("port 65535", {{"port", 65535}}, true);
        row("port as digits", {{"port", "1080"}}, true);
        row("port null", {{"port", QJsonValue()}}, true);
        row("port 65536", {{"port", 65536}}, false);
        row("negative port", {{"port", -1}}, false);
        row("fractional port", {{"port", 80.5}}, false);
        row("port with a letter", {{"port", "80a"}}, false);
        // A boolean is refused rather than read as port 1.
        row("port as a boolean", {{"port", true}}, false);
        row("protocol SOCKS5", {{"protocol", "SOCKS5"}}, true);
        // Letter case is not fixed for every protocol: "MTPROTO" passes here and "mtproto" in the
        // proxy file test.
        row("protocol http", {{"protocol", "http"}}, true);
        row("protocol MTPROTO", {{"protocol", "MTPROTO"}}, true);
        row("empty protocol", {{"protocol", ""}}, true);
        row("unknown protocol", {{"protocol", "ftp"}}, false);
        row("protocol as a number", {{"protocol", 5}}, false);
        // The host and the flag are valid by themselves, but one bad port refuses the whole
        // update, so no part of it may be stored.
        row("one bad value among good ones", {{"ip", "h.example"}, {"port", 99999}, {"enabled", true}},
            false);
    }
    void valuesTheHelperCouldMisreadAreRefused()
    {
        QFETCH(QJsonObject, values);
        QFETCH(bool, accepted);
        const QString file = proxyPath();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        const QByteArray before = indented({{"ip", "kept.example"}, {"port", 1}});
        writeBytes(file, before);
        // Known values are set for each data row, because an accepted row before this one has
        // changed the group name and perhaps the phone or host.
        harness->db()->execUpdate("UPDATE telegramSettings SET phone = 'kept', ip = 'kept.example', "
                                  "groupName = 'kept', enabled = :f WHERE rstIdOwner = :o",
                                  {{":f", false}, {":o", User1}});
        const QVariantMap rowBefore = row();
        // The services keep their calls across tests, so only the growth from this point on says
        // something about the request.
        const int calls = harness->services().calls().size();

        // A group name that is fine by itself goes along with every request. It tells the two
        // outcomes apart: stored when the update is accepted, and absent from the row when another
        // value is refused.
        QJsonObject withOthers(values);
        withOthers.insert("groupName", "changed");
        const DTO answer = update(withOthers);
        // This is waited for on refusal too; a job started by mistake would otherwise reach the
        // helper only after the calls have been counted.
        QVERIFY(jobsEnded());
        if (accepted)
        {
            QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
            QCOMPARE(row().value("groupname").toString(), QString("changed"));
            return;
        }
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        // The answer is named after the request, with "sa" in place of "tr".
        QCOMPARE(answer.value("FN").toString(), QString("telegramSettings_saUpdate"));
        QCOMPARE(fileBytes(file), before);
        // The whole row is compared, so a partly stored update fails even if it changed a field
        // the request did not seem to concern.
        QCOMPARE(row(), rowBefore);
        QCOMPARE(harness->services().calls().size(), calls);
        QVERIFY(statusPushes().isEmpty());
    }

    // ---- account link

    void updateStartsTheLinkJob_data()
    {
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<bool>("helperResult");
        // The helper calls are expected as texts made of the name, the owner and the phone. A run
        // without a phone therefore ends in a blank.
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QStringList>("statuses");
        const QString owner = QString::number(User1);
        // Linking takes two helper runs: one without a phone, the same call an unlink makes, and
        // then one with the number. The separators are gone by then, so "+7 (912) 345-67-89"
        // arrives as "+79123456789".
        QTest::newRow("link") << QJsonObject{{"phone", "+7 (912) 345-67-89"}, {"linkPressed", true}} << true
                              << QStringList{"runTelegramHelper " + owner + " ",
                                             "runTelegramHelper " + owner + " +79123456789"}
                              << QStringList{"waiting...", "clean...", "link..."};
        // The helper gets the phone as a number, never an option.
        QTest::newRow("link of a phone written with dashes first")
            << QJsonObject{{"phone", "--1"}, {"linkPressed", true}} << true
            << QStringList{"runTelegramHelper " + owner + " ", "runTelegramHelper " + owner + " 1"}
            << QStringList{"waiting...", "clean...", "link..."};
        // An unlink is a single run without a phone. It goes with "forWhiteUpdate" being true; the
        // row further down that presses unlink without that key starts nothing.
        QTest::newRow("unlink") << QJsonObject{{"forWhiteUpdate", true}, {"unlinkPressed", true}} << true
                                << QStringList{"runTelegramHelper " + owner + " "}
                                << QStringList{"waiting...", "unlink..."};
        // The helper's failure changes neither the runs nor the status texts. It shows only in the
        // log, where the end of the test expects one failure line.
        QTest::newRow("failed unlink")
            << QJsonObject{{"forWhiteUpdate", true}, {"unlinkPressed", true}} << false
            << QStringList{"runTelegramHelper " + owner + " "} << QStringList{"waiting...", "unlink..."};
        // The update itself is accepted and stored; with no number to link, it just starts no job.
        QTest::newRow("link with an empty phone")
            << QJsonObject{{"phone", ""}, {"linkPressed", true}} << true << QStringList() << QStringList();
        QTest::newRow("link without a phone") << QJsonObject{{"linkPressed", true}, {"enabled", true}} << true
                                              << QStringList() << QStringList();
        QTest::newRow("link not pressed, unlink pressed")
            << QJsonObject{{"phone", "+1"}, {"linkPressed", false}, {"unlinkPressed", true}} << true
            << QStringList() << QStringList();
        // A button counts as pressed only when it is the JSON boolean true; the text "true" starts
        // no job and is no error either.
        QTest::newRow("unlink as a text") << QJsonObject{{"forWhiteUpdate", true}, {"unlinkPressed", "true"}}
                                          << true << QStringList() << QStringList();
        QTest::newRow("link pressed as a text") << QJsonObject{{"phone", "+1"}, {"linkPressed", "true"}}
                                                << true << QStringList() << QStringList();
        QTest::newRow("the code") << QJsonObject{{"code", "12345"}, {"codePressed", true}} << true
                                  << QStringList() << QStringList();
    }
    void updateStartsTheLinkJob()
    {
        QFETCH(QJsonObject, values);
        QFETCH(bool, helperResult);
        QFETCH(QStringList, runs);
        QFETCH(QStringList, statuses);
        // The result has to be set before the update is sent, as the job may call the helper
        // before the answer is read.
        harness->services().setTelegramHelperResult(helperResult);
        // Clearing keeps the failure count and the search for the login code below to the lines of
        // this data row.
        harness->log().clear();
        const int before = harness->services().calls().size();

        const DTO answer = update(values);
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QVERIFY(jobsEnded());
        QCOMPARE(harness->services().calls().mid(before), runs);
        // The update's notice, then (after a run) the job's last word: the row as it now stands.
        QVERIFY(user1->waitForFn("telegramSettings_srUpdated"));
        // A started job ends with a second notice of the same name, so two are waited for. Without
        // a job the client should hear nothing more after the first.
        if (!runs.isEmpty())
            QVERIFY(user1->waitForFn("telegramSettings_srUpdated"));
        else
            QVERIFY(user1->quietUntilMarker());
        // The status pushes travel over the same connection as the notices and arrive in the order
        // sent, so the list is complete once the last notice is in.
        QCOMPARE(statusPushes(), statuses);
        if (!statuses.isEmpty())
            QCOMPARE(row().value("status").toString(), statuses.last());
        if (values.contains("code"))
        {
            QCOMPARE(row().value("code").toString(), QString("12345"));
            // The request, its answer and the pushes are logged without the login code.
            QVERIFY(!harness->log().lines().filter("codePressed").isEmpty());
            // As the quoted text it is sent as (a time stamp in milliseconds
            // may hold the same digits).
            const QString code = QStringLiteral("\"12345\"");
            VERIFY_TOLD(harness->log().lines().filter(code).isEmpty(),
                        harness->log().lines().filter(code).join('\n'));
        }
        // An unlink that succeeds logs no failure, and a failed one logs it exactly once.
        QCOMPARE(harness->log().count("TelegramSettingsController::linkJob() unlink failure"),
                 helperResult ? 0 : 1);
        // The tests after this one do not set a result themselves, so success is put back.
        harness->services().setTelegramHelperResult(true);
    }

    void linkRefusedWhileOneRunsAndWhenTheUpdateFails()
    {
        const QString file = proxyPath();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        const QByteArray before = indented({{"ip", "kept.example"}});
        writeBytes(file, before);
        const int calls = harness->services().calls().size();

        // The flag is set straight in the database and no job runs behind it, so jobsEnded()
        // returns at once and the refusal comes from the stored state alone.
        harness->db()->execUpdate("UPDATE telegramSettings SET isLinking = :t WHERE rstIdOwner = :o",
                                  {{":t", true}, {":o", User1}});
        DTO answer =
            update({{"isLinking", true}, {"ip", "other.example"}, {"phone", "+1"}, {"linkPressed", true}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 14001);
        QVERIFY(jobsEnded());
        // The host in the request is valid and differs from the one in the file, so an unchanged
        // file shows that the refusal came before the proxy file was written.
        QCOMPARE(fileBytes(file), before);
        // The flag is cleared again, as the updates that follow need a row that is not being
        // linked.
        harness->db()->execUpdate("UPDATE telegramSettings SET isLinking = :f WHERE rstIdOwner = :o",
                                  {{":f", false}, {":o", User1}});

        // An update the database refuses starts no job.
        const auto exec = [this](const QString& sql)
        {
            QSqlQuery q(harness->db()->sqlDb());
            QVERIFY2(q.exec(sql), qPrintable(sql));
        };
        // PostgreSQL triggers call a separate function, while SQLite takes the body inline and
        // refuses with RAISE(ABORT). Both react only to the group name 'refuse', so other updates
        // of the table still pass.
        if (driver == "QPSQL")
        {
            exec("CREATE FUNCTION refuse_group() RETURNS trigger AS $$ BEGIN "
                 "IF NEW.groupname = 'refuse' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
                 "LANGUAGE plpgsql");
            exec("CREATE TRIGGER refuse BEFORE UPDATE ON telegramSettings FOR EACH ROW EXECUTE FUNCTION "
                 "refuse_group()");
        }
        else
            exec("CREATE TRIGGER refuse BEFORE UPDATE ON telegramSettings WHEN NEW.groupName = 'refuse' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // These are the values that start an unlink job in the data rows above; only the failed
        // write can keep the job from starting here.
        answer = update({{"forWhiteUpdate", true}, {"unlinkPressed", true}, {"groupName", "refuse"}});
        // The trigger is dropped before the checks, because a failing check leaves the function
        // and would keep the trigger in place for the tests that follow.
        exec(driver == "QPSQL" ? "DROP TRIGGER refuse ON telegramSettings" : "DROP TRIGGER refuse");
        QCOMPARE(answer.value("RES").toBool(), false);
        QVERIFY(jobsEnded());
        QCOMPARE(harness->services().calls().size(), calls);
        QVERIFY(statusPushes().isEmpty());
    }

    void updateWritesOnlyTheRequestersRow()
    {
        // The request names the settings row of user 4, yet the write has to go to the row of the
        // signed-in user: the session decides the owner, not the "id" sent along.
        const QString otherId = row(4).value("id").toString();
        const DTO answer = update({{"id", otherId.toInt()}, {"groupName", "mine"}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QCOMPARE(row().value("groupname").toString(), QString("mine"));
        QVERIFY(row(4).value("groupname").toString() != QString("mine"));
    }

    // Last: a user whose row is gone.
    void withoutASettingsRow()
    {
        // The row is not put back, so a test added after this one would find the administrator
        // without settings.
        harness->db()->execUpdate("DELETE FROM telegramSettings WHERE rstIdOwner = :o", {{":o", User1}});
        DTO answer = user1->ask("telegramSettings_trInfo");
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        answer = update({{"groupName", "x"}, {"unlinkPressed", true}});
        QCOMPARE(answer.value("RES").toBool(), false);
        // Without a row an update is answered with 14001, the code also used while a link is
        // running, whereas the info request above gives 4000.
        QCOMPARE(answer.value("ERRCODE").toInt(), 14001);
        QVERIFY(jobsEnded());
        QVERIFY(statusPushes().isEmpty());
    }
};

// The tests need an event loop for their sockets but no display, so they run on a
// QCoreApplication. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestTelegramSettings)
#include "tst_telegramSettings.moc"

// The account link from the client's request to the Telegram helper program
// and back: "telegramSettings_trUpdate" with a phone and "linkPressed" (then
// the code the helper asks for, then an unlink) on a harness server whose
// program services are the program's own, against the fake helper program of
// the Telegram suite placed where the server looks for the helper.
#include "JsonLines.h"
#include "ServerHarness.h"

#include "vexoDMS/ServerServices.h"
#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/controller/TelegramSettingsController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

using ServerController::TelegramSettingsController;
using VexoCore::DTO;

namespace
{
// The owner id under which row() looks up the settings of the signed-in user.
constexpr int User1 = 3;
// The spaces, brackets and dash let the test tell the stored text from the digits handed to the
// helper.
const QString Phone = QStringLiteral("+49 (1555) 000-1");
const QString LoginCode = QStringLiteral("24680");
} // namespace

class TestTelegramLink : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> user1;

    QString helperDir() const { return harness->app().root() + "/lib/3rdparty/telegram"; }

    QList<QJsonObject> helperLog() const { return JsonLines::read(helperDir() + "/pellmora.log"); }

    // One entry per helper run, in log order. A run without arguments gives an empty array, which
    // is how a run that only unlinks shows up.
    QList<QJsonArray> helperArgs() const
    {
        QList<QJsonArray> runs;
        for (const QJsonObject& entry : helperLog())
            if (entry.contains("args"))
                runs << entry.value("args").toArray();
        return runs;
    }

    // The "status" texts pushed so far, repeats dropped.
    QStringList statuses()
    {
        // Only a repeat directly after the same text is dropped: "a, a, b, a" gives "a, b, a". A
        // status that returns later is thus still seen.
        QStringList texts;
        for (const DTO& m : user1->messages())
        {
            const QJsonObject entry = m.value("entry").toObject();
            if (m.value("FN").toString() == "telegramSettings_srSetFieldValue" && entry.contains("status") &&
                (texts.isEmpty() || texts.last() != entry.value("status").toString()))
                texts << entry.value("status").toString();
        }
        return texts;
    }

    // Waits up to 60 seconds for a field push that carries this field with this value; pushes of
    // other fields are passed over.
    bool pushed(const QString& field, const QVariant& value)
    {
        return user1->waitForMessage(
            [&](const DTO& m)
            {
                return m.value("FN").toString() == "telegramSettings_srSetFieldValue" &&
                       m.value("entry").toObject().value(field).toVariant() == value;
            },
            nullptr, 60000);
    }

    bool jobsEnded()
    {
        // Polls with qWait() so that events are still handled while waiting. The count is read
        // once more at the end, so a job that finishes right at the deadline is taken as ended.
        QDeadlineTimer deadline(90000);
        while (TelegramSettingsController::runningLinkJobs() > 0 && !deadline.hasExpired())
            QTest::qWait(50);
        return TelegramSettingsController::runningLinkJobs() == 0;
    }

    // Reads the stored state from the database, independent of what was pushed. An owner without a
    // row gives an empty map, whose flags read as false and whose texts read as empty.
    QVariantMap row()
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT status, code, isLink, isLinking, isNeedToConfirmCode, isCodeChecking, phone "
            "FROM telegramSettings WHERE rstIdOwner = :o",
            {{":o", User1}});
        QVariantMap values;
        if (q.next())
            for (const char* name : {"status", "code", "phone"})
                values.insert(name, q.value(name).toString());
        for (const char* name : {"isLink", "isLinking", "isNeedToConfirmCode", "isCodeChecking"})
            values.insert(name, q.value(name).toBool());
        return values;
    }

    // The changed fields travel as one object under "values", and the call returns the server's
    // direct answer; the progress of the job arrives separately as pushes.
    DTO update(const QJsonObject& values)
    {
        return user1->ask("telegramSettings_trUpdate", DTO{{"values", values}});
    }

private slots:
    void initTestCase()
    {
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why), qPrintable(why));
        QVERIFY(QDir().mkpath(helperDir()));
        const QString program = helperDir() + "/pellmora";
        QVERIFY(
            QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_pellmora.py", program));
        // The server starts the copy as a program, so its owner needs the right to execute it.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Decides what the fake helper reports. "logged out", "code sent" and "linked" come from
        // here and turn up again among the statuses checked below, and "askCode" makes the link
        // run wait for a code.
        QFile scenario(helperDir() + "/pellmora.scenario.json");
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        scenario.write(QJsonDocument(QJsonObject{{"unlink", QJsonObject{{"finalStatus", "logged out"}}},
                                                 {"link", QJsonObject{{"status", "code sent"},
                                                                      {"askCode", true},
                                                                      {"finalStatus", "linked"}}}})
                           .toJson());
        // Writes out the buffered text, so the helper finds a complete file when it starts.
        scenario.close();
        // The program's own services instead of the harness's fake.
        ServerController::ProgramServices::install(
            VexoCore::SharedPointerEx<ServerController::ProgramServices>(new Corvane::ServerServices));
        user1 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*user1, "user1"));
    }
    void cleanupTestCase()
    {
        // The harness may be missing if the setup failed early. Otherwise running jobs have to end
        // before the client and the server they report to are taken down.
        QVERIFY(!harness || jobsEnded());
        user1.reset();
        harness.reset();
    }

    void linkThenUnlinkThroughTheHelper()
    {
        // Drops what came with signing in, so that statuses() starts with this link.
        user1->clearReceived();
        DTO answer = update({{"phone", Phone}, {"linkPressed", true}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        // The helper asks for the login code; the user sends it as the client does.
        QVERIFY(pushed("isNeedToConfirmCode", true));
        answer = update({{"code", LoginCode}, {"codePressed", true}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QVERIFY(pushed("isLink", true));
        // The push can arrive before the job is over. Waiting for its end keeps the log and the
        // row from being read halfway.
        QVERIFY(jobsEnded());

        // The helper gets the phone as digits; the row keeps it as typed.
        QCOMPARE(helperArgs(), (QList<QJsonArray>{QJsonArray(), QJsonArray{"+4915550001"}}));
        QString handedOver;
        for (const QJsonObject& entry : helperLog())
            if (entry.contains("codeOut"))
                handedOver = entry.value("codeOut").toString();
        // Compares the exact text, with the four-space indent and the final newline of an indented
        // QJsonDocument.
        QCOMPARE(handedOver, QString("{\n    \"code\": \"%1\"\n}\n").arg(LoginCode));
        // The statuses of two helper runs: the run without arguments logs an earlier link out and
        // ends with "logged out", then the run with the phone ends with "linked".
        QCOMPARE(statuses(),
                 (QStringList{"waiting...", "clean...", "logged out", "link...", "code sent", "linked"}));
        QVariantMap stored = row();
        QCOMPARE(stored.value("isLink").toBool(), true);
        QCOMPARE(stored.value("isLinking").toBool(), false);
        QCOMPARE(stored.value("isNeedToConfirmCode").toBool(), false);
        QCOMPARE(stored.value("isCodeChecking").toBool(), false);
        // The login code is wiped from the row once the link is made.
        QCOMPARE(stored.value("code").toString(), QString());
        QCOMPARE(stored.value("phone").toString(), Phone);

        // Clears the messages but not the helper's log, so the statuses start afresh while the
        // runs go on being counted.
        user1->clearReceived();
        answer = update({{"forWhiteUpdate", true}, {"unlinkPressed", true}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QVERIFY(pushed("isLink", false));
        QVERIFY(jobsEnded());
        // Two runs from linking plus one for this unlink, which gets no arguments.
        QCOMPARE(helperArgs().size(), 3);
        QCOMPARE(helperArgs().last(), QJsonArray());
        QCOMPARE(statuses(), (QStringList{"waiting...", "unlink...", "logged out"}));
        QCOMPARE(row().value("isLink").toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestTelegramLink)
#include "tst_telegramLink.moc"

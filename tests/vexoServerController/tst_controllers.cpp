/*
 * Checks what the controllers answer, push and store when requests run in the test's own thread,
 * while a loopback server carries the messages to socket clients. run() does for one request what
 * the dispatch does and returns the controller, so a case can read its responseParams() directly;
 * answerTo() waits for the same answer at the admin client. Database, server, relay double and
 * admin client are made once and reach the controllers through ControllerBase's statics and the
 * factory call, so rows stay from case to case. That no message came is shown by a marker sent
 * last, not by waiting for a while.
 */
#include "LoopbackStack.h"
#include "TestAppFolder.h"
#include "WireTestClient.h"

#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/DevicePasswordController.h"
#include "vexoServerController/controller/DeviceRecStateController.h"
#include "vexoServerController/controller/MediaServerControllers.h"
#include "vexoServerController/controller/RelayClientInterface.h"

#include "vexoCore/Utils.h"
#include "vexoModel/model/ModelTableCreator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>
#include <mutex>

using ServerController::ControllerBase;
using ServerController::ControllerFactory;
using VexoCore::DTO;
using VexoCore::SharedPointerEx;

namespace
{
// Stands in for the relay link: records what the controllers hand it.
class RelayDouble : public ServerController::RelayClientInterface
{
public:
    // Holds a copy of the message and not the shared pointer, so what a case compares is the state
    // at the time of sending.
    struct Sent
    {
        DTO message;
        bool wrap;
        QVariant remoteSign;
    };
    // Guards both lists. The cases take it themselves when they read or clear them, and must let
    // it go before a controller sends: the mutex is not recursive, and the methods below lock it
    // again.
    std::mutex mutex;
    QList<bool> p2pFlags;
    QList<Sent> sent;

    void setIsP2P(const bool& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        p2pFlags.append(value);
    }
    // The message ends here; nothing is sent on. The two flags without a name are not recorded, so
    // no case can check them.
    void sendMessageSignal(SpDto dto, bool, bool isWrapMessageForP2P, QVariant remoteSign) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.append({*dto, isWrapMessageForP2P, remoteSign});
    }
};

// Reaches the controller's list sending, which no request handler uses.
class ListSender : public ControllerBase
{
public:
    // A plain ModelBase is enough, because the case that uses this class works on answer values
    // and never on a table.
    explicit ListSender(VexoCore::DBSimple* db)
        : ControllerBase(SharedPointerEx<VexoModel::ModelBase>(new VexoModel::ModelBase), db)
    {
        setControllerName("app");
    }
    using ControllerBase::sendResponseParamsList;
};

// Ids of the seeded users admin and user1. listAndInfoNeverShowHiddenFields reads the row of
// AdminId back and finds the sign "admin".
constexpr int AdminId = 2;
constexpr int User1Id = 3;
// These suites run no camera pipelines: their cameras are disabled.
const char* const DisabledCamera = "rtsp://127.0.0.1/disabled";
} // namespace

// The cases share rows, connections and relay marks, so a new case should clear the received
// messages before it counts them, and compare tables with a state it read itself rather than with
// fixed totals.
class TestControllers : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppFolder> app;
    // Used by the controllers and also by the cases' own queries, which look at the stored rows
    // without going through a controller.
    SharedPointerEx<VexoCore::DBSimple> db;
    std::unique_ptr<LoopbackStack> stack;
    SharedPointerEx<RelayDouble> relay;
    // Stays registered under the sign "admin" for the whole run. Answers and pushes for that sign
    // arrive here, also those a case has no interest in.
    std::unique_ptr<WireTestClient> admin;

    // Runs one request as the dispatch does, in this thread, as the given user.
    SharedPointerEx<ControllerBase> run(const DTO& request, const QVariant& sign = "admin",
                                        int owner = AdminId)
    {
        // "device_trCreate" splits into the controller name "device" and the action "trCreate".
        // Both parts are read by index, so the FN must contain the underscore.
        const QStringList parts = request.value("FN").toString().split('_');
        auto controller = ControllerFactory::createInstance(parts[0], request, db.data());
        // Sign and owner are set independently of each other. A case can act as user1's id under
        // the sign "nobody", which keeps the messages away from the admin client, or as user1's id
        // under "admin" to receive the refusal there.
        controller->setSign(sign);
        controller->setIdOwner(owner);
        // Messages leave from the calling thread, so they keep the order of the calls. The marker
        // of quietUntilMarker relies on that.
        controller->setUseThreadSendMode(false);
        // QVERIFY contains a plain return, which a function with a result does not allow; the void
        // lambda takes it. A failure is recorded, but the helper goes on and still returns the
        // controller.
        [&] { QVERIFY(controller->execAction(parts[1])); }();
        return controller;
    }

    // Returns the answer as the client received it, so the way through the server is tested too.
    // The name waited for comes from the request: "device_trUpdate" becomes "device_saUpdate". The
    // sign has to be one the admin client is registered under.
    DTO answerTo(const DTO& request, const QVariant& sign = "admin", int owner = AdminId)
    {
        const QString fn = request.value("FN").toString().replace("_tr", "_sa");
        run(request, sign, owner);
        DTO answer;
        // After a timeout the failure is recorded and an empty DTO is returned, so the caller's
        // own comparisons usually fail as well.
        [&] { QVERIFY2(admin->waitForFn(fn, &answer), qPrintable(fn)); }();
        return answer;
    }

    // Creates the row under a sign without a connection, so neither answer nor push reaches the
    // clients. A refused create yields 0, as the missing entry converts to it; that is why callers
    // check for an id above 1.
    qint64 createDevice(int owner, const QString& name)
    {
        auto c = run(DTO{{"FN", "device_trCreate"},
                         {"values", QJsonObject{{"deviceName", name},
                                                {"rstIdDeviceType", 2},
                                                {"source", DisabledCamera},
                                                {"enabled", false}}}},
                     "nobody", owner);
        return c->responseParams().value("entry").toObject().value("id").toVariant().toLongLong();
    }

    // Instead of a quiet period: a marker handed to the connection from this
    // thread after what the controllers run here sent it; true when nothing
    // came before it.
    template <typename Connection>
    static bool quietUntilMarkerOn(WireTestClient& client, const Connection& connection)
    {
        return client.quietUntilPushedMarker(
            [&] {
                connection->sendMessageSlot(SpDto(new DTO{{"FN", "test_srMarker"}}));
            },
            "test_srMarker");
    }
    // The marker goes to the connection the server returns for the sign at this moment. With two
    // connections under one sign, the client passed in must be the one that this lookup gives.
    bool quietUntilMarker(WireTestClient& client, const QString& sign)
    {
        return quietUntilMarkerOn(client, stack->server->baseVexoConnection(sign));
    }

    // The text for a missing row differs from an empty name, so a removed device cannot pass for
    // one whose name was cleared.
    QString deviceName(qint64 id)
    {
        QSqlQuery q = db->execSelect("SELECT deviceName FROM device WHERE id=:id", {{":id", id}});
        return q.next() ? q.value(0).toString() : QString("<missing>");
    }

private slots:
    void initTestCase()
    {
        app = std::make_unique<TestAppFolder>();
        app->useSqlite();
        db = VexoCore::DBSimple::initSpDB("MASTER", app->dataDir(), false);
        VexoModel::ModelBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
        ControllerBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
        QVector<VexoModel::SpModel> models;
        // Registration fills the list of models, and checkTables works through that list, so the
        // order of the two cannot be changed.
        ServerController::registerMediaServerControllers(models);
        VexoModel::ModelTableCreator().checkTables(models, db.data(), false);

        stack = std::make_unique<LoopbackStack>();
        relay = SharedPointerEx<RelayDouble>(new RelayDouble);
        // Set before the server starts and before the first controller runs, since the controllers
        // find their connections, the server and the relay through these statics.
        ControllerBase::setSpVexoGlobalTableConnections(stack->table);
        ControllerBase::setSpVexoTcpServerManagerBase(stack->manager);
        ControllerBase::setSpClientNetwork(relay);
        QVERIFY(stack->start());
        admin = std::make_unique<WireTestClient>();
        QVERIFY(admin->connectTo(stack->port()));
        // The loopback server takes a register message in place of a sign-in, so a client gets its
        // sign without a password.
        admin->send(DTO{{"register", "admin"}});
        // Registration happens on the server's side after the send has returned. Without this wait
        // the first case could answer to a sign that has no connection yet.
        QTRY_VERIFY_WITH_TIMEOUT(stack->server->containsVexoConnection("admin"), 10000);
    }

    // Undone in reverse: the client before the server it is connected to, the server before the
    // statics that lead to it, and the database before the application folder it was opened in.
    void cleanupTestCase()
    {
        admin.reset();
        stack.reset();
        ControllerBase::resetStatics();
        db.reset();
        app.reset();
    }

    // The second row checks that a lower-case direction is taken too.
    // listChecksAreAnsweredWithCodeOne shows the reason: the value is turned to upper case before
    // it is compared.
    void listAnswerCarriesEnvelopeAndSeededRowsInOrder_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::newRow("ascending") << "ASC";
        QTest::newRow("descending, lower case") << "desc";
    }
    void listAnswerCarriesEnvelopeAndSeededRowsInOrder()
    {
        QFETCH(QString, direction);
        const DTO request{
            {"FN", "deviceType_trGetList"}, {"_receiver", "3"}, {"order", QJsonObject{{"id", direction}}}};
        const DTO answer = answerTo(request);
        QCOMPARE(answer.value("RES").toBool(), true);
        QCOMPARE(answer.value("_receiver").toString(), QString("3"));
        QCOMPARE(answer.value("requestParams").toObject(), QJsonObject(request));

        QList<qint64> expected;
        // Row 1 is left out because the list answer leaves it out as well. The order comes from
        // the same direction word, which SQL reads in either case.
        QSqlQuery q = db->exec("SELECT id FROM deviceType WHERE id>1 ORDER BY id " + direction);
        while (q.next())
            expected.append(q.value(0).toLongLong());
        // With fewer than two rows each order would look right, and the comparison below would
        // prove nothing.
        QVERIFY(expected.size() >= 2);
        QList<qint64> ids;
        for (const QJsonValue& row : answer.value("entries").toArray())
            ids.append(row.toObject().value("id").toVariant().toLongLong());
        QCOMPARE(ids, expected);
    }

    // The request names user1 as owner while the requester is admin, to show that the stored owner
    // comes from the requester. Answer and push are received on the same connection, as it is
    // registered under the creator's sign.
    void createAnswersThePeerAndPushesInsertedToItsOwnSign()
    {
        admin->clearReceived();
        run(DTO{{"FN", "device_trCreate"},
                {"_receiver", "9"},
                {"values", QJsonObject{{"deviceName", "front door"},
                                       {"rstIdDeviceType", 2},
                                       {"rstIdOwner", User1Id},
                                       {"source", DisabledCamera},
                                       {"enabled", false}}}});
        DTO answer, push;
        QVERIFY(admin->waitForFn("device_saCreate", &answer));
        // Prints the last 700 characters of the description before the check below ends the case,
        // so a failed create can be understood from the test output.
        if (!answer.value("RES").toBool())
            qWarning().noquote() << answer.value("exception_description").toString().right(700);
        QVERIFY(answer.value("RES").toBool());
        QVERIFY(admin->waitForFn("device_srInserted", &push));
        QCOMPARE(answer.value("RES").toBool(), true);
        const QJsonObject entry = answer.value("entry").toObject();
        QCOMPARE(entry.value("deviceName").toString(), QString("front door"));
        // Lower-case hex in braces: 32 digits, 4 hyphens and 2 braces, 38 characters in all.
        QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                    .match(entry.value("uid").toString())
                    .hasMatch());
        // The row is the creator's, whatever the client sent.
        QCOMPARE(entry.value("rstIdOwner").toInt(), AdminId);
        // The push carries no row. It tells clients that something was inserted, and they have to
        // ask for the data themselves.
        QCOMPARE(push.keys(), QStringList{"FN"});
    }

    void anotherOwnersRowIsNeitherRemovedNorUpdated()
    {
        const qint64 id = createDevice(User1Id, "user1 cam");
        QVERIFY(id > 1);
        admin->clearReceived();
        // Asked as admin about a row of user1: being the administrator gives no right to another
        // owner's device. The name is read from the table afterwards, since an error code alone
        // would not show that the row is still there.
        DTO answer = answerTo(DTO{{"FN", "device_trRemove"}, {"values", QJsonObject{{"id", id}}}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 5);
        QCOMPARE(deviceName(id), QString("user1 cam"));

        answer = answerTo(
            DTO{{"FN", "device_trUpdate"}, {"values", QJsonObject{{"id", id}, {"deviceName", "taken"}}}});
        // The device controller answers another owner's camera with its own code.
        QCOMPARE(answer.value("ERRCODE").toInt(), 14001);
        QCOMPARE(deviceName(id), QString("user1 cam"));
        QVERIFY(quietUntilMarker(*admin, "admin")); // a failed update pushes nothing

        // The owner may update, but cannot hand the row to someone else.
        auto c =
            run(DTO{{"FN", "device_trUpdate"},
                    {"values", QJsonObject{{"id", id}, {"deviceName", "renamed"}, {"rstIdOwner", AdminId}}}},
                "nobody", User1Id);
        QCOMPARE(c->responseParams().value("RES").toBool(), true);
        QCOMPARE(deviceName(id), QString("renamed"));
        // One request held a new name and a new owner. The name was stored and the owner was not,
        // so the field is passed over rather than making the whole update fail.
        QSqlQuery q = db->execSelect("SELECT rstIdOwner FROM device WHERE id=:id", {{":id", id}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), User1Id);
    }

    // One row for each check a list request goes through: the order's direction, the order's field
    // and the filter's field.
    void listChecksAreAnsweredWithCodeOne_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QJsonObject>("order");
        QTest::addColumn<QJsonArray>("where");
        QTest::addColumn<QString>("textPart");
        // The request says "up" and the message "UP", because the value is changed to upper case
        // before the check.
        QTest::newRow("bad direction") << "deviceType_trGetList" << QJsonObject{{"id", "up"}} << QJsonArray()
                                       << "order value of field 'id' is out of set [ASC, DESC]. Value: 'UP'";
        QTest::newRow("unknown field") << "deviceType_trGetList" << QJsonObject{{"nothing", "ASC"}}
                                       << QJsonArray() << "field 'nothing' is absent table: 'deviceType'";
        // Filters on the hidden field pwd. Leaving the field out of the rows would not be enough,
        // because a filter that was carried out would show by its matches whether a guessed value
        // is right.
        const QJsonArray hiddenWhere{
            QJsonObject{{"condition", "and"},
                        {"expressions",
                         QJsonArray{QJsonObject{
                             {"condition", "and"}, {"role", "pwd"}, {"operation", "="}, {"value", "x"}}}}}};
        QTest::newRow("hidden field filter") << "users_trGetList" << QJsonObject() << hiddenWhere << "";
    }
    void listChecksAreAnsweredWithCodeOne()
    {
        QFETCH(QString, fn);
        QFETCH(QJsonObject, order);
        QFETCH(QJsonArray, where);
        QFETCH(QString, textPart);
        DTO request{{"FN", fn}, {"order", order}, {"where", where}};
        const DTO answer = answerTo(request);
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 1);
        const QString description = answer.value("exception_description").toString();
        QVERIFY2(description.contains(textPart), qPrintable(description));
        // The message only: no source file, function or line of the server.
        QVERIFY2(!description.isEmpty() && !description.contains(".cpp") && !description.contains("::") &&
                     !description.contains(" line: ") && !description.startsWith(","),
                 qPrintable(description));
        // A refused list has no entries field at all, so a client cannot mistake it for an empty
        // result.
        QVERIFY(!answer.contains("entries"));
    }

    void listAndInfoNeverShowHiddenFields()
    {
        DTO answer = answerTo(DTO{{"FN", "users_trGetList"}});
        QVERIFY(answer.value("RES").toBool());
        const QJsonArray rows = answer.value("entries").toArray();
        // Makes sure that the loop below has rows to look at. The check for sign inside it does
        // the same for the fields: an empty row would also lack pwd.
        QVERIFY(rows.size() >= 4);
        for (const QJsonValue& row : rows)
        {
            QVERIFY(row.toObject().contains("sign"));
            QVERIFY(!row.toObject().contains("pwd"));
        }
        answer = answerTo(DTO{{"FN", "users_trInfo"}, {"values", QJsonObject{{"id", AdminId}}}});
        QVERIFY(answer.value("RES").toBool());
        QCOMPARE(answer.value("entry").toObject().value("sign").toString(), QString("admin"));
        QVERIFY(!answer.value("entry").toObject().contains("pwd"));
    }

    // Users and camera logins are the administrator's: any other requester
    // gets code 4000 for every action, and nothing is read or written.
    void usersAndCameraLoginsRefuseOthers_data()
    {
        // Both controllers are covered action by action. Password change is a row of its own, so
        // that pwd is tried alone as well as an ordinary field.
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QJsonObject>("values");
        const QJsonObject existingUser{{"id", User1Id}};
        QTest::newRow("users list") << "users_trGetList" << QJsonObject();
        QTest::newRow("users create") << "users_trCreate" << QJsonObject{{"sign", "intruder"}};
        QTest::newRow("users update")
            << "users_trUpdate" << QJsonObject{{"id", User1Id}, {"firstName", "changed"}};
        QTest::newRow("users password")
            << "users_trUpdate"
            << QJsonObject{{"id", User1Id}, {"pwd", VexoCore::Utils::getPwdHash("taken")}};
        QTest::newRow("users info") << "users_trInfo" << existingUser;
        QTest::newRow("users remove") << "users_trRemove" << existingUser;
        QTest::newRow("logins list") << "devicePassword_trGetList" << QJsonObject();
        QTest::newRow("logins create")
            << "devicePassword_trCreate" << QJsonObject{{"login", "intruder"}, {"password", "x"}};
        QTest::newRow("logins update")
            << "devicePassword_trUpdate" << QJsonObject{{"id", 3}, {"login", "changed"}};
        QTest::newRow("logins info") << "devicePassword_trInfo" << QJsonObject{{"id", 3}};
        QTest::newRow("logins remove") << "devicePassword_trRemove" << QJsonObject{{"id", 3}};
    }
    void usersAndCameraLoginsRefuseOthers()
    {
        QFETCH(QString, fn);
        QFETCH(QJsonObject, values);
        // A snapshot of both tables as text, taken before and after the request. COALESCE is
        // needed because in SQL a NULL pwd would turn the whole joined value into NULL and hide a
        // change of firstName.
        const auto table = [this]
        {
            QStringList rows;
            for (const char* sql :
                 {"SELECT id, sign, firstName || '/' || COALESCE(pwd, '') FROM users ORDER BY id",
                  "SELECT id, login, password FROM devicePassword ORDER BY id"})
            {
                QSqlQuery q = db->exec(sql);
                while (q.next())
                    rows << QString("%1|%2|%3")
                                .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
            }
            return rows;
        };
        const QStringList before = table();
        // Guards against comparing two nearly empty snapshots, which would be equal whatever the
        // request did.
        QVERIFY(before.size() > 4);
        admin->clearReceived();
        // Sign "admin" with the owner id of user1: the refusal must therefore depend on the id and
        // not on the sign. It also lets the refusal arrive at the admin client, where the case can
        // check that nothing follows it.
        auto c = run(DTO{{"FN", fn}, {"values", values}}, "admin", User1Id);
        const DTO answer = c->responseParams();
        QCOMPARE(answer.value("FN").toString(), QString(fn).replace("_tr", "_sa"));
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        QVERIFY(!answer.contains("entry") && !answer.contains("entries"));
        QCOMPARE(table(), before);
        QVERIFY(admin->waitForFn(QString(fn).replace("_tr", "_sa")));
        QVERIFY(quietUntilMarker(*admin, "admin")); // no push either
    }

    // The administrator manages users; no answer or push carries a hash.
    void adminManagesUsersWithoutHashes()
    {
        // The list of messages is compared as a whole at the end, so nothing left by earlier cases
        // may remain.
        admin->clearReceived();
        auto created =
            run(DTO{{"FN", "users_trCreate"},
                    {"values", QJsonObject{{"sign", "operator7"},
                                           {"firstName", "Ann"},
                                           {"blocked", false},
                                           {"pwd", VexoCore::Utils::getPwdHash("first secret")}}}});
        QVERIFY2(created->responseParams().value("RES").toBool(),
                 qPrintable(created->responseParams().value("exception_description").toString()));
        const QJsonObject entry = created->responseParams().value("entry").toObject();
        QCOMPARE(entry.value("sign").toString(), QString("operator7"));
        const qint64 id = entry.value("id").toVariant().toLongLong();
        // The seeded users take the ids up to 4, so a higher one shows that a new row was made.
        QVERIFY(id > 4);
        // Reads the hash from the table, because the answers do not contain it.
        const auto storedPwd = [this, id]
        {
            QSqlQuery q = db->execSelect("SELECT pwd FROM users WHERE id=:id", {{":id", id}});
            return q.next() ? q.value(0).toString() : QString();
        };
        // The hash that sign-in compares is stored as sent.
        QCOMPARE(storedPwd(), VexoCore::Utils::getPwdHash("first secret"));
        // An update without "pwd" keeps it; one with "pwd" sets it; the
        // login never changes.
        auto updated =
            run(DTO{{"FN", "users_trUpdate"}, {"values", QJsonObject{{"id", id}, {"firstName", "Bo"}}}});
        QVERIFY(updated->responseParams().value("RES").toBool());
        QCOMPARE(updated->responseParams().value("entry").toObject().value("firstName").toString(),
                 QString("Bo"));
        QCOMPARE(storedPwd(), VexoCore::Utils::getPwdHash("first secret"));
        auto newPassword =
            run(DTO{{"FN", "users_trUpdate"},
                    {"values", QJsonObject{{"id", id},
                                           {"sign", "renamed"},
                                           {"pwd", VexoCore::Utils::getPwdHash("second secret")}}}});
        QVERIFY(newPassword->responseParams().value("RES").toBool());
        QCOMPARE(storedPwd(), VexoCore::Utils::getPwdHash("second secret"));
        // The request also asked for the sign "renamed". The password in the same request was
        // stored, while the login stayed as it was created.
        QCOMPARE(newPassword->responseParams().value("entry").toObject().value("sign").toString(),
                 QString("operator7"));
        auto info = run(DTO{{"FN", "users_trInfo"}, {"values", QJsonObject{{"id", id}}}});
        auto list = run(DTO{{"FN", "users_trGetList"}});
        QVERIFY(list->responseParams().value("entries").toArray().size() >= 5);
        auto removed = run(DTO{{"FN", "users_trRemove"}, {"values", QJsonObject{{"id", id}}}});
        QVERIFY(removed->responseParams().value("RES").toBool());
        QSqlQuery q = db->execSelect("SELECT COUNT(*) FROM users WHERE id=:id", {{":id", id}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);

        // The removal is the last request, so once its answer has arrived the messages of the
        // earlier ones are there to be compared.
        QVERIFY(admin->waitForFn("users_saRemove"));
        // Create and both updates give an answer and then a push; info, list and remove stand with
        // their answer alone. The order shows that a requester gets its answer before the push it
        // caused.
        const QStringList expected{"users_saCreate",  "users_srInserted", "users_saUpdate",
                                   "users_srUpdated", "users_saUpdate",   "users_srUpdated",
                                   "users_saInfo",    "users_saGetList",  "users_saRemove"};
        QStringList fns;
        for (const DTO& m : admin->messages())
        {
            fns << m.value("FN").toString();
            // Searches the JSON text of the whole message, so the key is found however deep it is
            // nested.
            QVERIFY2(!QJsonDocument(m).toJson().contains("\"pwd\""), qPrintable(fns.last()));
        }
        QCOMPARE(fns, expected);
    }

    // A user created while the server runs has its own YouTube and Telegram
    // settings rows at once: both pages answer it, as for the seeded users.
    void newUserHasItsSettingsRows()
    {
        // The creation goes through the same request a client would send; the settings rows must
        // come from it, as nothing else in this case makes them.
        auto created = run(DTO{{"FN", "users_trCreate"},
                               {"values", QJsonObject{{"sign", "newcomer"},
                                                      {"firstName", "Cy"},
                                                      {"blocked", false},
                                                      {"pwd", VexoCore::Utils::getPwdHash("new secret")}}}});
        QVERIFY2(created->responseParams().value("RES").toBool(),
                 qPrintable(QJsonDocument(created->responseParams()).toJson()));
        const qint64 id =
            created->responseParams().value("entry").toObject().value("id").toVariant().toLongLong();
        QVERIFY(id > 4);
        for (const char* table : {"youtubeSettings", "telegramSettings"})
        {
            // A table name cannot be a bound parameter, so it is put into the text; the names come
            // from the fixed list above. Exactly one row is expected, so a second row for the same
            // owner fails as well.
            QSqlQuery q = db->execSelect(QString("SELECT COUNT(*) FROM %1 WHERE rstIdOwner=:id").arg(table),
                                         {{":id", id}});
            QVERIFY(q.next());
            QVERIFY2(q.value(0).toInt() == 1, table);
            const QString fn = QString("%1_trInfo").arg(table);
            // Sent without an id, as the new user: the settings are found by the requester's owner
            // id. "newcomer" has no connection, so the answer is read from the controller.
            auto info = run(DTO{{"FN", fn}}, "newcomer", int(id));
            QVERIFY2(info->responseParams().value("RES").toBool(),
                     qPrintable(fn + " " + QJsonDocument(info->responseParams()).toJson()));
        }
        // The creation has sent its answer and push to the admin client; they are dropped here so
        // that the next case does not count them.
        admin->clearReceived();
    }

    // A new user and its two settings rows are stored together: when either
    // row cannot be made, the request fails and neither the user nor the
    // other row is left behind.
    void userWithoutItsSettingsRowsIsNotMade_data()
    {
        // Each table fails once. The two rows are made one after the other, so with a single
        // failing table the undoing of the other row might never be put to the test.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("other");
        QTest::newRow("youtube") << "youtubeSettings"
                                 << "telegramSettings";
        QTest::newRow("telegram") << "telegramSettings"
                                  << "youtubeSettings";
    }
    // A trigger makes the insert into one settings table fail, so the error arises inside the
    // database in the middle of the request, after its values have been accepted.
    void userWithoutItsSettingsRowsIsNotMade()
    {
        QFETCH(QString, failing);
        QFETCH(QString, other);
        const auto count = [this](const QString& sql)
        {
            QSqlQuery q = db->execSelect(sql, {});
            return q.next() ? q.value(0).toInt() : -1;
        };
        // Counted before the request, since the earlier users already have rows in this table.
        const int otherRows = count("SELECT COUNT(*) FROM " + other);
        // RAISE(ABORT) undoes just the statement that hit the trigger and leaves the transaction
        // open. The rows already written disappear only if the request itself rolls back.
        db->exec(
            QString("CREATE TRIGGER refuseRow BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(failing));
        const QString sign = "halfMade" + failing;
        auto created = run(DTO{{"FN", "users_trCreate"},
                               {"values", QJsonObject{{"sign", sign},
                                                      {"firstName", "Di"},
                                                      {"blocked", false},
                                                      {"pwd", VexoCore::Utils::getPwdHash("a secret")}}}});
        // Dropped before the first check. A failing QVERIFY leaves the function, and a trigger
        // that stayed would make the creation of users fail in later cases too.
        db->exec("DROP TRIGGER refuseRow");
        QVERIFY(!created->responseParams().value("RES").toBool());
        QCOMPARE(count(QString("SELECT COUNT(*) FROM users WHERE sign='%1'").arg(sign)), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM " + other), otherRows);
        // The connection is left without a transaction: the next user is made.
        auto next =
            run(DTO{{"FN", "users_trCreate"},
                    {"values", QJsonObject{{"sign", sign + "2"}, {"firstName", "Ed"}, {"blocked", false}}}});
        QVERIFY(next->responseParams().value("RES").toBool());
        QCOMPARE(count(QString("SELECT COUNT(*) FROM users WHERE sign='%1'").arg(sign + "2")), 1);
        admin->clearReceived();
    }

    // Camera logins through the administrator: answers show the mask in place
    // of a stored password, an empty one as it is; an update that sends the
    // mask, or no password, keeps the stored one; the DAO still reads it.
    void adminCameraLoginsRoundTripWithTheMask()
    {
        // Taken from the controller, so the case follows the constant if it changes. It must not
        // be empty, because an empty answer stands for a login without a password.
        const QString mask = ServerController::DevicePasswordController::PasswordMask;
        QVERIFY(!mask.isEmpty());
        // Reads the password past the controller, which never shows it. A missing row gives a text
        // of its own, which the check after the removal uses.
        const auto stored = [this](qint64 id)
        {
            QSqlQuery q = db->execSelect("SELECT password FROM devicePassword WHERE id=:id", {{":id", id}});
            return q.next() ? q.value(0).toString() : QString("<missing>");
        };
        admin->clearReceived();
        auto created = run(DTO{{"FN", "devicePassword_trCreate"},
                               {"values", QJsonObject{{"login", "cam"}, {"password", "s3cret"}}}});
        QVERIFY(created->responseParams().value("RES").toBool());
        const QJsonObject entry = created->responseParams().value("entry").toObject();
        QCOMPARE(entry.value("password").toString(), mask);
        const qint64 id = entry.value("id").toVariant().toLongLong();
        QCOMPARE(stored(id), QString("s3cret"));

        auto list = run(DTO{{"FN", "devicePassword_trGetList"}});
        bool seen = false;
        for (const QJsonValue& row : list->responseParams().value("entries").toArray())
        {
            const QJsonObject o = row.toObject();
            QVERIFY(o.contains("password"));
            // The seeded logins are in this list too, so the mask is checked for them as well and
            // not just for the new one.
            QVERIFY2(o.value("password").toString().isEmpty() || o.value("password").toString() == mask,
                     qPrintable(o.value("password").toString()));
            // Without this the loop would also pass on a list that lacks the new login.
            seen = seen || o.value("id").toVariant().toLongLong() == id;
        }
        QVERIFY(seen);

        // What one update sends, and the password that must be stored after it.
        struct Step
        {
            QJsonObject values;
            QString kept;
        };
        // The steps build on each other. The first sends no password and the second the mask, and
        // both keep "s3cret"; the third stores "n3w"; the last sends an empty one, which clears
        // it. A missing password and an empty one thus mean different things.
        const QList<Step> steps{{{{"login", "cam2"}}, "s3cret"},
                                {{{"login", "cam3"}, {"password", mask}}, "s3cret"},
                                {{{"password", "n3w"}}, "n3w"},
                                {{{"password", ""}}, ""}};
        for (const Step& step : steps)
        {
            QJsonObject values = step.values;
            values.insert("id", id);
            auto updated = run(DTO{{"FN", "devicePassword_trUpdate"}, {"values", values}});
            QVERIFY(updated->responseParams().value("RES").toBool());
            QCOMPARE(stored(id), step.kept);
            // The answer after the last step shows an empty password and no mask, so a client can
            // tell that none is set.
            QCOMPARE(updated->responseParams().value("entry").toObject().value("password").toString(),
                     step.kept.isEmpty() ? QString() : mask);
        }
        auto info = run(DTO{{"FN", "devicePassword_trInfo"}, {"values", QJsonObject{{"id", id}}}});
        // The last login sent was "cam3" in the second step. The two later updates left the field
        // out, and it kept its value.
        QCOMPARE(info->responseParams().value("entry").toObject().value("login").toString(), QString("cam3"));

        // The search workers read the stored pairs through the model.
        ServerController::DevicePasswordController reader(db.data());
        // Reads a seeded row through the DAO, without an answer being made. The mask belongs to
        // the answers; the model must go on giving the stored password.
        QVERIFY(reader.dao()->getByStrictID(3));
        QCOMPARE(reader.model()->value("password").toString(), QString("vulqe"));

        // Info is the last request so far, so its arrival means that the answers of all the steps
        // can be searched.
        QVERIFY(admin->waitForFn("devicePassword_saInfo"));
        for (const DTO& m : admin->messages())
        {
            const QByteArray text = QJsonDocument(m).toJson();
            QVERIFY2(!text.contains("s3cret") && !text.contains("n3w") && !text.contains("vulqe"),
                     text.constData());
        }
        auto removed = run(DTO{{"FN", "devicePassword_trRemove"}, {"values", QJsonObject{{"id", id}}}});
        QVERIFY(removed->responseParams().value("RES").toBool());
        QCOMPARE(stored(id), QString("<missing>"));
    }

    // A changed device's "recording" rows become "recorded"; each owner of
    // such a row gets one push; other devices' rows stay; no recording row,
    // no push.
    void recordingStatesEndWithOnePushPerOwner()
    {
        // Three cameras: one whose recording ends, one that goes on recording, and one that was
        // not recording. The last two show that the change stays with the first.
        const qint64 camera = createDevice(AdminId, "rec camera");
        const qint64 other = createDevice(AdminId, "rec other");
        const qint64 idle = createDevice(AdminId, "rec idle");
        QVERIFY(camera > 1 && other > 1 && idle > 1);
        // A second client under the sign "user1", because one push per owner can be seen only with
        // both owners connected.
        WireTestClient user1;
        QVERIFY(user1.connectTo(stack->port()));
        user1.send(DTO{{"register", "user1"}});
        QTRY_VERIFY_WITH_TIMEOUT(stack->server->containsVexoConnection("user1"), 10000);

        struct Row
        {
            qint64 device;
            int owner;
            QString state;
            QString after;
        };
        // The first two rows are one camera with two owners, and both change. The third has the
        // same state on another camera and stays, and the fourth is already "recorded".
        const QList<Row> rows{{camera, AdminId, "recording", "recorded"},
                              {camera, User1Id, "recording", "recorded"},
                              {other, AdminId, "recording", "recording"},
                              {idle, User1Id, "recorded", "recorded"}};
        ServerController::DeviceRecStateController writer(db.data());
        QList<QVariant> ids;
        for (const Row& row : rows)
        {
            // One controller writes all the rows, so its model is set back to the defaults before
            // each of them.
            writer.model()->populateDefault();
            writer.model()->setValue("rstIDDevice", row.device);
            writer.model()->setValue("rstIdOwner", row.owner);
            writer.model()->setValue("recState", row.state);
            writer.dao()->insert();
            ids << writer.model()->idValue();
        }
        QVERIFY(db->commitTransaction());
        admin->clearReceived();

        ServerController::DeviceRecStateController(db.data()).setRecStateRecorded(camera);
        for (int i = 0; i < rows.size(); ++i)
        {
            QSqlQuery q =
                db->execSelect("SELECT recState FROM deviceRecState WHERE id=:id", {{":id", ids[i]}});
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), rows[i].after);
        }
        QVERIFY(admin->waitForFn("deviceRecState_srUpdated"));
        QVERIFY(user1.waitForFn("deviceRecState_srUpdated"));
        QVERIFY(quietUntilMarker(*admin, "admin"));
        QVERIFY(quietUntilMarker(user1, "user1"));
        // Each owner has one row that changed, so one push each. User1 also owns the row of the
        // idle camera, which adds none.
        QCOMPARE(admin->messages().size(), 1);
        QCOMPARE(user1.messages().size(), 1);

        // Nothing records any more on that camera: nothing changes, no push.
        admin->clearReceived();
        // The second call finds no "recording" row for this camera. The count for user1 stays at 1
        // because that client was not cleared, whereas the admin client was.
        ServerController::DeviceRecStateController(db.data()).setRecStateRecorded(camera);
        QVERIFY(quietUntilMarker(*admin, "admin"));
        QVERIFY(quietUntilMarker(user1, "user1"));
        QCOMPARE(user1.messages().size(), 1);
        // Removes the rows again, so that later cases do not meet recording states they did not
        // make.
        db->exec("DELETE FROM deviceRecState");
    }

    // Device types are one list for the whole server.
    void deviceTypesAreTheSameForEveryUser()
    {
        // Asks as three different owners, the last an id that belongs to neither of the two users
        // named above. Equal lists show that the rows are not chosen by owner.
        QList<QJsonArray> lists;
        for (const int owner : {AdminId, User1Id, 987})
        {
            auto c = run(DTO{{"FN", "deviceType_trGetList"}}, "nobody", owner);
            QVERIFY(c->responseParams().value("RES").toBool());
            lists << c->responseParams().value("entries").toArray();
        }
        QVERIFY(lists.first().size() >= 2);
        QCOMPARE(lists.at(1), lists.first());
        QCOMPARE(lists.at(2), lists.first());
    }

    // Works on the controller alone, with no answer sent. Objects under the same key are merged
    // field by field, new keys are added, and an object that meets a plain value is refused.
    void requestParamsMergeObjectsAndRefuseOthers()
    {
        auto c = ControllerFactory::createInstance("app", DTO(), db.data());
        c->appendRequestParams(DTO{{"values", QJsonObject{{"name", "a"}}}, {"n", 1}});
        c->appendRequestParams(DTO{{"values", QJsonObject{{"id", 5}}}, {"extra", true}});
        // The first call gave name and the second id, so values holds both. Replacing instead of
        // merging would have lost the name.
        QCOMPARE(c->requestParams().value("values").toObject(), (QJsonObject{{"name", "a"}, {"id", 5}}));
        QVERIFY(c->requestParams().value("extra").toBool());
        c->appendRequestParams(DTO{{"values", 3}}); // a non-object onto an object changes nothing
        QCOMPARE(c->requestParams().value("values").toObject().size(), 2);
        // The other way round from the line above: n already holds the number 1, and an object
        // cannot be merged into it. This raises an error instead of being passed over.
        QVERIFY_EXCEPTION_THROWN(c->appendRequestParams(DTO{{"n", QJsonObject{{"x", 1}}}}),
                                 std::runtime_error);

        // Each push saves the current value over the one saved before: the first saves the
        // starting value, the second saves true. Both pops therefore give true, and the starting
        // value cannot be restored. Nested use of more than one level does not work.
        c->pushBlock4write(true);
        c->pushBlock4write(false);
        c->popBlock4write();
        c->popBlock4write();
        QCOMPARE(c->block4write(), true); // one save slot only
    }

    // The answer is taken by answerTo, so the marker check after it is about the push alone.
    void updateOfMissingRowAnswersFiveWithoutPush()
    {
        admin->clearReceived();
        const DTO answer = answerTo(
            DTO{{"FN", "device_trUpdate"}, {"values", QJsonObject{{"id", 999999}, {"deviceName", "ghost"}}}});
        QCOMPARE(answer.value("ERRCODE").toInt(), 5);
        QVERIFY(quietUntilMarker(*admin, "admin"));
    }

    void registeringTwiceKeepsOneFactoryPerName()
    {
        // The map belongs to the class and was filled in initTestCase, so the size is compared
        // before and after instead of with a fixed number.
        const int factories = ControllerFactory::_mapOfFactories.size();
        QVector<VexoModel::SpModel> models;
        ServerController::registerMediaServerControllers(models);
        QCOMPARE(ControllerFactory::_mapOfFactories.size(), factories);
        auto a = ControllerFactory::createInstance("device", DTO(), db.data());
        auto b = ControllerFactory::createInstance("device", DTO(), db.data());
        // A controller holds the state of one request, so the factory has to make a new object for
        // each call.
        QVERIFY(a.data() != b.data());
        QCOMPARE(a->db(), db.data());
        QCOMPARE(a->controllerName(), QString("device"));
    }

    // A row of sends with different settings, checked at the end as one list. Each call that
    // should stay silent stands between calls that send, so a message from it would show up out of
    // place.
    void notificationsFollowTheSendModes()
    {
        admin->clearReceived();
        auto c = ControllerFactory::createInstance("device", DTO(), db.data());
        c->setUseThreadSendMode(false);
        // Without a sign the answer reaches nobody; the listed sign still gets the push.
        c->setResponseOk(DTO());
        // No sign has been set yet, so saCreate has no receiver, but the push goes to the signs in
        // the list. The first message is therefore device_srInserted.
        c->sendResponse("saCreate", 0, ControllerBase::MULTICAST_SR_INSERTED, {"admin"}, 10);
        c->setSign("admin");
        c->multicastSrUpdated({"admin", "nobody", "admin"}); // once per list element
        c->multicastSrUpdated({});
        c->multicastSrRemoved({"admin"}, 12);
        c->setResponseFailed(7, DTO(), false); // a failure never notifies
        // The same call as the first one, now with a sign and a failed answer: saCreate arrives
        // with code 7 and no push follows it.
        c->sendResponse("saCreate", 0, ControllerBase::MULTICAST_SR_INSERTED, {"admin"}, 10);
        c->setUseSendMode(false); // nothing, except the field value
        c->setResponseOk(DTO());
        c->sendResponse("saCreate", 0, ControllerBase::MULTICAST_SR_INSERTED, {"admin"}, 10);
        c->unicastMessage("srX", "admin", DTO());
        c->model()->setValue("deviceName", "hall");
        // Still sent although the send mode is off, and the last message of the case. Waiting for
        // it below therefore covers all those before it.
        c->srSetFieldValue("deviceName");

        QVERIFY(admin->waitForFn("device_srSetFieldValue"));
        QStringList fns;
        for (const DTO& m : admin->messages())
            fns.append(m.value("FN").toString());
        // "admin" stood twice in the list of the update, hence two device_srUpdated; "nobody" has
        // no connection, and the empty list added nothing.
        QCOMPARE(fns, (QStringList{"device_srInserted", "device_srUpdated", "device_srUpdated",
                                   "device_srRemoved", "device_saCreate", "device_srSetFieldValue"}));
        const QList<DTO> all = admin->messages();
        // A removal push carries the id, as the row can no longer be asked for. The 12 is the id
        // given to multicastSrRemoved.
        QCOMPARE(all.at(3), (DTO{{"FN", "device_srRemoved"}, {"entry", QJsonObject{{"id", 12}}}}));
        QCOMPARE(all.at(4).value("ERRCODE").toInt(), 7);
        QCOMPARE(all.at(5),
                 (DTO{{"FN", "device_srSetFieldValue"}, {"entry", QJsonObject{{"deviceName", "hall"}}}}));
        QVERIFY(quietUntilMarker(*admin, "admin"));
    }

    void answerValuesAndTheListForm()
    {
        ListSender c(db.data());
        c.setRequestParamsValue("_receiver", "4");
        c.setResponseOk(DTO{{"n", 5}, {"nested", QJsonObject{{"a", 1}}}});
        // Values set by the case and values the answer adds itself, RES and the _receiver of the
        // request, are read by the same method. A nested object comes back as a map, and an
        // unknown name as an invalid QVariant.
        QCOMPARE(c.responseParamValue("n"), QVariant(5));
        QCOMPARE(c.responseParamValue("RES"), QVariant(true));
        QCOMPARE(c.responseParamValue("_receiver"), QVariant("4"));
        QCOMPARE(c.responseParamValue("nested").toMap().value("a"), QVariant(1));
        QVERIFY(!c.responseParamValue("missing").isValid());

        // The list goes out as one frame, in both send modes; an empty list,
        // or useSendMode off, sends nothing.
        admin->clearReceived();
        // Remembers how many frames had arrived, so that just the frames of this case are cut out
        // and compared below.
        const int framesBefore = admin->frameTexts().size();
        c.setSign("admin");
        // The list is still empty here. A frame sent for it would be the first of those compared
        // and make them three.
        c.sendResponseParamsList();
        const DTO first{{"FN", "app_srFirst"}, {"k", 1}};
        const DTO second{{"FN", "app_srSecond"}};
        c.responseParamsList() << first << second;
        c.setUseSendMode(false);
        c.sendResponseParamsList();
        c.setUseSendMode(true);
        // The suppressed call before this one left the list untouched, so both messages are still
        // there to be sent.
        c.sendResponseParamsList();
        // app_srSecond is the last message of the frame, so its arrival means that the whole frame
        // is in.
        QVERIFY(admin->waitForFn("app_srSecond"));
        c.setUseThreadSendMode(false);
        // Nothing was added since the last sending, yet the same frame is expected again: sending
        // does not empty the list.
        c.sendResponseParamsList();
        QVERIFY(admin->waitForFn("app_srSecond"));
        const QList<QByteArray> frames = admin->frameTexts().mid(framesBefore);
        // Built from the two messages' own bytes, joined by a comma and a space, so the text on
        // the wire is fixed and not just its meaning as JSON.
        const QByteArray expected = "[" + first.data() + ", " + second.data() + "]";
        QCOMPARE(frames, (QList<QByteArray>{expected, expected}));
        QVERIFY(quietUntilMarker(*admin, "admin"));
    }

    // execAction tells two things apart: a known action that this controller does nothing for is
    // accepted with no answer, while an unknown action name is turned down. Neither sends a
    // message.
    void genericActionWithoutHandlerIsAcceptedSilently()
    {
        admin->clearReceived();
        auto c = ControllerFactory::createInstance("app", DTO{{"FN", "app_trGetList"}}, db.data());
        c->setSign("admin");
        QVERIFY(c->execAction("trGetList"));
        QVERIFY(!c->execAction("trNothing"));
        QVERIFY(quietUntilMarker(*admin, "admin"));
    }

    // The relay peer set on the request outranks the one noted in the table, since the same user
    // may have sent it from another peer.
    void relayedRequestIsAnsweredThroughTheRelayToItsSender()
    {
        // The table names an older relay peer for the sign; the answer goes
        // to the peer that sent this request.
        stack->table->setConnection({"remote-user", "relay-peer-7", QDateTime::currentDateTimeUtc(), true});
        {
            // The block ends before the controller runs, because the relay double locks the same
            // mutex when the answer is handed to it.
            std::lock_guard<std::mutex> lock(relay->mutex);
            relay->sent.clear();
            relay->p2pFlags.clear();
        }
        admin->clearReceived();
        const DTO request{{"FN", "deviceType_trGetList"}, {"_receiver", "5"}};
        // run() cannot be used here: the relay sender has to be set after the controller is made
        // and before the action runs.
        auto controller = ControllerFactory::createInstance("deviceType", request, db.data());
        controller->setSign("remote-user");
        controller->setIdOwner(AdminId);
        controller->setRelaySender("relay-peer-9");
        QVERIFY(controller->execAction("trGetList"));
        // Read without waiting: the controller has handed its answer to the relay by the time
        // execAction returns.
        std::lock_guard<std::mutex> lock(relay->mutex);
        QCOMPARE(relay->sent.size(), 1);
        QCOMPARE(relay->p2pFlags, QList<bool>{true});
        const auto& sent = relay->sent.first();
        QVERIFY(sent.wrap);
        QCOMPARE(sent.remoteSign.toString(), QString("relay-peer-9"));
        QCOMPARE(sent.message.value("FN").toString(), QString("deviceType_saGetList"));
        QCOMPARE(sent.message.value("_receiver").toString(), QString("5"));
        QVERIFY(sent.message.value("RES").toBool());
        QVERIFY(quietUntilMarker(*admin, "admin"));
    }

    // Where an answer and its push go, by the road of the request and the
    // sign's connections: "direct" is the test's connection registered as
    // "admin", "relay" the relay link.
    void answerAndPushRoads_data()
    {
        // The answer follows the road the request came by. The push follows the sign: to its
        // direct connection if there is one, otherwise over the relay. In the last row the request
        // names no road, so the table's relay mark decides for the answer as well.
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("answerTo");
        QTest::addColumn<QString>("pushTo");
        QTest::newRow("direct request of a relay-marked sign") << "direct"
                                                               << "admin"
                                                               << "direct"
                                                               << "direct";
        QTest::newRow("relayed request of a sign with a direct connection") << "relay"
                                                                            << "admin"
                                                                            << "relay"
                                                                            << "direct";
        QTest::newRow("relayed request, no direct connection") << "relay"
                                                               << "roamer"
                                                               << "relay"
                                                               << "relay";
        QTest::newRow("no request, relay-marked sign without connection") << "none"
                                                                          << "roamer"
                                                                          << "relay"
                                                                          << "relay";
    }
    void answerAndPushRoads()
    {
        QFETCH(QString, road);
        QFETCH(QString, sign);
        QFETCH(QString, answerTo);
        QFETCH(QString, pushTo);
        // Both signs are marked as relayed, but admin has a direct connection too. The first two
        // rows thus show that the mark alone does not send admin's push over the relay.
        for (const char* marked : {"admin", "roamer"})
            stack->table->setConnection({marked, "relay-peer-3", QDateTime::currentDateTimeUtc(), true});
        {
            std::lock_guard<std::mutex> lock(relay->mutex);
            relay->sent.clear();
        }
        admin->clearReceived();
        auto c = ControllerFactory::createInstance(
            "device",
            DTO{{"FN", "device_trCreate"},
                {"values", QJsonObject{{"deviceName", QTest::currentDataTag()},
                                       {"rstIdDeviceType", 2},
                                       {"source", DisabledCamera},
                                       {"enabled", false}}}},
            db.data());
        c->setSign(sign);
        c->setIdOwner(AdminId);
        // For "none" neither is set, which leaves the controller with just the sign to find a way.
        if (road == "direct")
            c->setRequester(stack->server->baseVexoConnection("admin"));
        else if (road == "relay")
            c->setRelaySender("relay-peer-3");
        QVERIFY(c->execAction("trCreate"));

        QStringList direct;
        if (answerTo == "direct" || pushTo == "direct")
        {
            // The push is sent after the answer, so when both go direct, waiting for the push
            // covers the two of them.
            QVERIFY(admin->waitForFn(pushTo == "direct" ? "device_srInserted" : "device_saCreate"));
            for (const DTO& m : admin->messages())
                direct << m.value("FN").toString();
        }
        // Also checks the rows in which nothing should arrive directly: a message that came before
        // the marker would fail here.
        QVERIFY(quietUntilMarker(*admin, "admin"));
        QStringList relayed;
        {
            std::lock_guard<std::mutex> lock(relay->mutex);
            for (const auto& sent : relay->sent)
            {
                QCOMPARE(sent.remoteSign.toString(), QString("relay-peer-3"));
                relayed << sent.message.value("FN").toString();
            }
        }
        // Both lists are built in sending order, answer before push. For a relayed request of
        // admin this gives device_srInserted as the direct list and device_saCreate as the relayed
        // one.
        QStringList expectedDirect;
        QStringList expectedRelayed;
        (answerTo == "direct" ? expectedDirect : expectedRelayed) << "device_saCreate";
        (pushTo == "direct" ? expectedDirect : expectedRelayed) << "device_srInserted";
        QCOMPARE(direct, expectedDirect);
        QCOMPARE(relayed, expectedRelayed);
    }

    // A removed user's sign is no longer reached through the relay peer
    // that last acted for it: a push to a new user given the same sign,
    // without a connection, never goes to that peer.
    void removedUsersRelayedRoadIsForgotten()
    {
        // Used twice with the same sign. The second creation can succeed only after the first user
        // has been removed.
        const auto create = [this]
        {
            auto made = run(DTO{{"FN", "users_trCreate"},
                                {"values", QJsonObject{{"sign", "wanderer"},
                                                       {"blocked", false},
                                                       {"pwd", VexoCore::Utils::getPwdHash("wander")}}}});
            return made->responseParams().value("entry").toObject().value("id").toVariant().toLongLong();
        };
        const qint64 first = create();
        QVERIFY(first > 0);
        stack->table->setConnection({"wanderer", "relay-peer-5", QDateTime::currentDateTimeUtc(), true});
        auto removed = run(DTO{{"FN", "users_trRemove"}, {"values", QJsonObject{{"id", first}}}});
        QVERIFY(removed->responseParams().value("RES").toBool());
        // Checked right after the removal, before the sign is given out again, so it must be the
        // removal and not the second creation that forgets the peer.
        QVERIFY(!stack->table->connection("wanderer").relayed);
        const qint64 second = create();
        // The new user is a new row with a higher id, although the sign is the same.
        QVERIFY(second > first);
        {
            std::lock_guard<std::mutex> lock(relay->mutex);
            relay->sent.clear();
        }
        // No requester and no relay sender is set, so just the table could lead to the relay. The
        // last row of answerAndPushRoads shows that with the mark in place both messages would go
        // there.
        auto c = ControllerFactory::createInstance("device",
                                                   DTO{{"FN", "device_trCreate"},
                                                       {"values", QJsonObject{{"deviceName", "wanderer's"},
                                                                              {"rstIdDeviceType", 2},
                                                                              {"source", DisabledCamera},
                                                                              {"enabled", false}}}},
                                                   db.data());
        c->setSign("wanderer");
        c->setIdOwner(second);
        QVERIFY(c->execAction("trCreate"));
        QVERIFY(c->responseParams().value("RES").toBool());
        std::lock_guard<std::mutex> lock(relay->mutex);
        // Neither answer nor push was handed to the relay, although the creation itself succeeded.
        QCOMPARE(relay->sent.size(), 0);
    }

    // A user's pushes reach every connection signed in as the user; the
    // answer only the one that asked.
    void answerGoesToTheAskingConnectionPushesToEveryRegisteredOne()
    {
        // Taken before the second client registers. After that the lookup by sign gives the newer
        // connection, and the older one could not be found this way.
        auto asking = stack->server->baseVexoConnection("admin");
        WireTestClient newer;
        QVERIFY(newer.connectTo(stack->port()));
        newer.send(DTO{{"register", "admin"}});
        // Waits until the lookup gives another connection. The sign alone would not do as a
        // condition, since "admin" was connected before.
        QTRY_VERIFY_WITH_TIMEOUT(stack->server->baseVexoConnection("admin").data() != asking.data(), 10000);
        admin->clearReceived();

        const auto parts = QStringList{"device", "trCreate"};
        const DTO request{{"FN", "device_trCreate"},
                          {"values", QJsonObject{{"deviceName", "porch"},
                                                 {"rstIdDeviceType", 2},
                                                 {"source", DisabledCamera},
                                                 {"enabled", false}}}};
        auto c = ControllerFactory::createInstance(parts[0], request, db.data());
        c->setSign("admin");
        c->setIdOwner(AdminId);
        // Ties the answer to the older connection. Without it the controller would have just the
        // sign, which two connections share at this point.
        c->setRequester(asking);
        QVERIFY(c->execAction(parts[1]));
        QVERIFY(admin->waitForFn("device_saCreate"));
        // The newer connection did not ask for anything and still gets the push; the asking one
        // gets it in addition to its answer.
        QVERIFY(newer.waitForFn("device_srInserted"));
        QVERIFY(admin->waitForFn("device_srInserted"));
    }
};

// Sockets and timers need the event loop of a QCoreApplication, but nothing here needs a display.
QTEST_GUILESS_MAIN(TestControllers)
#include "tst_controllers.moc"

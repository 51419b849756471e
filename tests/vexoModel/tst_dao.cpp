/*
 * Runs the DAO's inserts, updates, deletes, lookups and JSON-filtered lists on a real database for
 * each driver row and compares rows, statement texts and error texts. Tests on the two model
 * tables start from makeFixture, whose DAO shares one user model with the test: values go in
 * through the model, the DAO call writes or reads a row, and the result is read from that model.
 * Filters are built as JSON text by expr, group and where. Row 1 of each table is a system row
 * that lists leave out, so test rows start at id 2.
 */
#include "TestDbBackend.h"
#include "TestModels.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ModelFactory.h"

#include "TestErrors.h"
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

using VexoCore::DBSimple;
using VexoModel::DAO;
using VexoModel::ModelBase;
using VexoModel::SpModel;

namespace
{

// The statement text that a failed prepare reports.
QString lastQueryOf(const QString& error)
{
    // Cuts out what stands between the two markers; the opening one is 12 characters long, hence
    // the 12 below. If either marker is missing, the whole error comes back in angle brackets, so
    // a failed comparison shows what was really reported.
    const int from = error.indexOf("lastQuery: '");
    const int to = error.indexOf("', lastError:");
    return from < 0 || to < 0 ? QString("<no statement in: %1>").arg(error)
                              : error.mid(from + 12, to - from - 12);
}

// Counts with plain SQL, past the DAO, so row 1 is included: a fixture with rows has 6 users and 3
// groups. A result without a row gives -1, which no expected count equals.
int countRows(DBSimple* db, const QString& table)
{
    QSqlQuery q = db->exec("SELECT COUNT(*) FROM " + table);
    return q.first() ? q.value(0).toInt() : -1;
}

QJsonArray whereOf(const QString& text)
{
    // Text that does not parse gives an empty array, which means no filter. A typing error in a
    // test's JSON therefore shows up as a list of all the rows, not as a parse error.
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

// What the list handler does with a client's filter: check order and where,
// then list; returns the signs in row order.
QStringList listSigns(const DAO& dao, const QString& where, const QJsonObject& order, quint64 limit = 0)
{
    // A refusal leaves the function here with an error, so entriesList runs only on an order and a
    // filter that passed both checks.
    dao.checkJsonOrder(order);
    dao.checkJsonWhere(whereOf(where));
    QSqlQuery query(dao.sqlConnection()->sqlDb());
    dao.entriesList(&query, {}, order, limit, whereOf(where), QString());
    QStringList signs;
    while (query.next())
    {
        // Each row is loaded into the DAO's own model, so a call to listSigns overwrites the
        // values a test has set there. Set them again before the next DAO call that reads them.
        dao.model()->populateFieldsList(query, false);
        signs << dao.model()->value("sign").toString();
    }
    return signs;
}

// valueJson goes in as raw JSON: a text value brings its own quotes, while 20, true and null stand
// bare. cond joins this expression to the next one in the group, so the last expression's word
// joins nothing: alice with "or", then eve with "and", reads as alice or eve.
QString expr(const QString& role, const QString& op, const QString& valueJson, const QString& cond = "and")
{
    // The arg() call with several strings fills all places in one pass, so a value that itself
    // holds "%4" stays as it is. Chained arg() calls would search the inserted text again.
    return QString(R"({"role": "%1", "operation": "%2", "value": %3, "condition": "%4"})")
        .arg(role, op, valueJson, cond);
}

// cond joins the group to what stands before it. For the first group that is the id > 1 condition,
// so a leading "or" group widens the list where "and" narrows it.
QString group(const QString& cond, const QStringList& exprs)
{
    return QString(R"({"condition": "%1", "expressions": [%2]})").arg(cond, exprs.join(","));
}

QString where(const QStringList& groups)
{
    return "[" + groups.join(",") + "]";
}
} // namespace

// Qt Test runs the private slots in turn, and a slot named X_data fills the table for X. The
// backend lives as long as the test object, but each test that needs tables asks for a fresh
// database, so rows left by one test do not reach the next.
class TestDao : public QObject
{
    Q_OBJECT
    TestDbBackend backend;

    struct Fixture
    {
        // Members are destroyed in reverse order: the DAO goes before the model and the connection
        // it was given, and the folder goes last. Keep this order when adding members.
        TestAppFolder app;
        VexoCore::SharedPointerEx<DBSimple> db;
        SpModel user;
        std::unique_ptr<DAO> dao;
    };

    // Tables with row 1 written by the base system-row step, the groups
    // "Admins" (2) and "Guests" (3), and five users.
    std::unique_ptr<Fixture> makeFixture(const QString& driver, bool withRows = true)
    {
        auto f = std::make_unique<Fixture>();
        QString why;
        // A null result means there is no database to work on; each caller stops on it with
        // QVERIFY(f) before touching a member.
        if (!backend.useFreshDatabase(driver, f->app, &why))
            return nullptr;
        // Comes after useFreshDatabase, which prepares the folder whose data directory is passed
        // here.
        f->db = DBSimple::initSpDB("MASTER", f->app.dataDir(), false);
        for (const QString& ddl : testModelDdl(driver))
            f->db->exec(ddl);
        // Groups come first: the user system row has rstIdGroup 1, and the foreign key refuses it
        // until group 1 exists.
        TstGroupModel().createSysRecords(f->db.data());
        TstUserModel().createSysRecords(f->db.data());
        // The test and the DAO hold the same model, so a value set through f->user is what the
        // next f->dao call works with.
        f->user = SpModel(new TstUserModel());
        f->dao = std::make_unique<DAO>(f->user, f->db.data());
        if (!withRows)
            return f;
        SpModel g(new TstGroupModel());
        DAO gdao(g, f->db.data());
        // The insert order fixes the ids. Row 1 is taken by the system row, so Admins gets 2 and
        // Guests 3, the numbers that the group column of the rows below relies on.
        for (const QString& name : {"Admins", "Guests"})
        {
            // The model still holds the row inserted last, so each round starts again from the
            // field defaults.
            g->populateDefault();
            g->setValue("name", name);
            gdao.insert();
        }
        struct Row
        {
            const char* sign;
            int group;
            int score;
            QVariant note;
            bool enabled;
        };
        // The filter cases depend on these values: bob and dave tie at score 20, carol's note is
        // null, dave's holds a quote, eve's a per cent sign, and eve sits in system group 1.
        // Inserted in this order, alice gets id 2 and eve id 6. A changed or added row shifts the
        // expected lists and counts in several tests.
        const QList<Row> rows = {{"alice", 2, 10, "first", true},
                                 {"bob", 2, 20, "second", false},
                                 {"carol", 3, 30, QVariant(), true},
                                 {"dave", 3, 20, "it's", true},
                                 {"eve", 1, 5, "%percent", false}};
        for (const Row& r : rows)
        {
            f->user->populateDefault();
            f->user->setValue("sign", r.sign);
            f->user->setValue("pwd", QString("hash-of-%1").arg(r.sign));
            f->user->setValue("rstIdGroup", r.group);
            f->user->setValue("score", r.score);
            f->user->setValue("note", r.note);
            f->user->setValue("enabled", r.enabled);
            f->dao->insert();
        }
        return f;
    }

private slots:
    // Columns filled here are global data in Qt Test: each test function runs once per driver row
    // and reads the name with QFETCH_GLOBAL.
    void initTestCase_data() { TestDbBackend::addDriverRows(); }

    void initTestCase()
    {
        // The keys are the table names, the same "tstGroup" that rstIdGroup and groupName give as
        // their target.
        VexoModel::ModelFactory::registerFactory("tstGroup", new VexoModel::ModelFactoryOf<TstGroupModel>());
        VexoModel::ModelFactory::registerFactory("tstUser", new VexoModel::ModelFactoryOf<TstUserModel>());
    }

    void recordRoundTrip()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");
        auto f = makeFixture(driver, false);
        QVERIFY(f);
        SpModel g(new TstGroupModel());
        DAO gdao(g, f->db.data());
        g->populateDefault();
        g->setValue("name", "Admins");
        gdao.insert();
        // The id reaches the model through the insert itself. It is 2 because the system row holds
        // 1.
        QCOMPARE(g->idValue().toLongLong(), 2LL);

        auto& user = f->user;
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        user->populateDefault();
        user->setIdValue(77); // ignored: the database numbers rows
        user->setValue("sign", "alice");
        user->setValue("pwd", "hash-a");
        user->setValue("rstIdGroup", 2);
        user->setValue("note", "hello");
        f->dao->insert();
        QCOMPARE(user->idValue().toLongLong(), 2LL);
        // groupName was not set by the test and has no column in tstUser, so the insert must have
        // left the joined name of group 2 in the model. enabled and score show the defaults that
        // populateDefault put in.
        QCOMPARE(user->value("groupName").toString(), QString("Admins"));
        QCOMPARE(user->value("enabled"), QVariant(true));
        QCOMPARE(user->value("score"), QVariant(0));
        const QString uid = user->value("uid").toString();
        // The text form of a UUID with braces and lower-case hex digits; the field was left to its
        // NewUuid flag.
        QVERIFY2(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                     .match(uid)
                     .hasMatch(),
                 qPrintable(uid));
        // Milliseconds since the epoch. The window opens 2 seconds before the time taken ahead of
        // the insert and closes 2 seconds after the present moment.
        const qint64 inserted = user->value("dtInsert").toLongLong();
        QVERIFY2(inserted >= before - 2000 && inserted <= QDateTime::currentMSecsSinceEpoch() + 2000,
                 qPrintable(QString::number(inserted)));

        // Hidden fields are never read back: the model keeps what it had.
        user->setValue("pwd", "kept");
        QVERIFY(f->dao->getByStrictID(2));
        QCOMPARE(user->value("pwd").toString(), QString("kept"));
        QVERIFY(!user->values().isEmpty());
        VexoCore::DTO shown;
        user->appendFieldListToDto(shown, false);
        QVERIFY(!shown.contains("pwd"));
        // Plain SQL shows the stored value: "kept" lived in the model alone and the row still has
        // the inserted hash.
        QSqlQuery raw = f->db->exec("SELECT pwd FROM tstUser WHERE id=2");
        QVERIFY(raw.first());
        QCOMPARE(raw.value(0).toString(), QString("hash-a"));

        // getByUnique, also with a "not equal" further field.
        SpModel other(new TstUserModel());
        DAO odao(other, f->db.data());
        other->setValue("sign", "alice");
        QVERIFY(odao.getByUnique("sign"));
        QCOMPARE(other->idValue().toLongLong(), 2LL);
        // The model now holds the row's own uid, so "!uid" excludes the one row that sign finds. A
        // lookup of this form asks whether another record has the same sign.
        other->setValue("uid", uid);
        QVERIFY(!odao.getByUnique("sign", {"!uid"}));
        other->setValue("sign", "nobody");
        QVERIFY(!odao.getByUnique("sign"));
        QCOMPARE(other->idValue().toLongLong(), 2LL); // unchanged when nothing is found

        // updateByParams writes the values, ignores unknown names, keeps
        // NotUpdated fields and stamps dtUpdate.
        user->setValue("dtUpdate", 0);
        f->dao->updateByParams(
            "id", {{"id", 2}, {"note", "changed"}, {"score", 42}, {"sign", "mallory"}, {"bogus", 1}});
        // No separate read is needed: after updateByParams the model shows the row as stored, with
        // the refused "mallory" replaced by alice.
        QCOMPARE(user->value("note").toString(), QString("changed"));
        QCOMPARE(user->value("score"), QVariant(42));
        QCOMPARE(user->value("sign").toString(), QString("alice"));
        QVERIFY(user->value("dtUpdate").toLongLong() >= before - 2000);
        QCOMPARE(user->value("dtInsert").toLongLong(), inserted);

        // Nothing writable: only the time stamp is written.
        f->db->exec("UPDATE tstUser SET dtUpdate=5 WHERE id=2");
        f->dao->updateByParams("id", {{"id", 2}});
        QVERIFY(user->value("dtUpdate").toLongLong() >= before - 2000);
        QCOMPARE(user->value("note").toString(), QString("changed"));

        // The first argument names the field that picks the row. note is not unique, and an update
        // keyed by it could reach several rows, so the call is refused. Only the end of the text
        // is compared.
        const QString notUnique = errorOf([&] { f->dao->updateByParams("note", {{"score", 1}}); });
        QVERIFY2(notUnique.endsWith(", key field 'note' is not unique"), qPrintable(notUnique));

        // updateByID never writes dtInsert.
        user->setValue("dtInsert", 1);
        user->setValue("score", 7);
        QVERIFY(f->dao->updateByID());
        QCOMPARE(user->value("dtInsert").toLongLong(), inserted);
        QCOMPARE(user->value("score"), QVariant(7));

        // These calls take the id from the model, which still says 2 after the delete. That is why
        // the second deleteByID addresses a row that is already gone.
        QVERIFY(f->dao->recordIsExists());
        QVERIFY(f->dao->deleteByID());
        QVERIFY(!f->dao->recordIsExists());
        QVERIFY(!f->dao->getByID());
        QVERIFY(f->dao->deleteByID()); // no such row: still true
    }

    void foreignKeyCascades()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");
        auto f = makeFixture(driver);
        QVERIFY(f);
        SpModel g(new TstGroupModel());
        DAO gdao(g, f->db.data());
        g->setIdValue(3);
        // Just the group is deleted here; carol and dave go through ON DELETE CASCADE. On SQLite
        // this needs foreign keys switched on for the connection, since they are normally off by
        // default.
        gdao.deleteByID();
        QCOMPARE(listSigns(*f->dao, "[]", {}), QStringList({"eve", "bob", "alice"}));
        // There is no group 99, so the server itself must refuse the insert. The sign "zed" is
        // new, which rules out the unique column as the cause.
        const QString fk = errorOf(
            [&]
            {
                f->user->populateDefault();
                f->user->setValue("sign", "zed");
                f->user->setValue("rstIdGroup", 99);
                f->dao->insert();
            });
        QVERIFY2(fk.contains("query exec error"), qPrintable(fk));
    }

    void rowOneIsNeverListedClearedOrDeletedByField()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");
        auto f = makeFixture(driver);
        QVERIFY(f);
        // Row 1 has score 0 and sign "n/a": an "or" group must not bring it in.
        QCOMPARE(listSigns(*f->dao,
                           where({group("and", {expr("sign", "=", "\"alice\"")}),
                                  group("or", {expr("score", "=", "0")})}),
                           {}),
                 QStringList({"alice"}));
        // A leading "or" group widens the list to every row, yet not to row 1.
        QCOMPARE(listSigns(*f->dao, where({group("or", {expr("sign", "=", "\"n/a\"")})}), {}),
                 QStringList({"eve", "dave", "carol", "bob", "alice"}));

        // Row 1 alone has score 0, so the count of 6 shows that nothing was deleted.
        f->user->setValue("score", 0);
        f->dao->deleteByField("score");
        QCOMPARE(countRows(f->db.data(), "tstUser"), 6);
        // Both values are set anew because listSigns has loaded other rows into this model. Score
        // 20 fits bob and dave, and "!sign" spares the row whose sign equals the model's "bob", so
        // dave is the one that goes.
        f->user->setValue("score", 20);
        f->user->setValue("sign", "bob");
        f->dao->deleteByField("score", {"!sign"});
        QCOMPARE(listSigns(*f->dao, "[]", {}), QStringList({"eve", "carol", "bob", "alice"}));
        f->dao->clearTable();
        QCOMPARE(countRows(f->db.data(), "tstUser"), 1);
        // Row 1 stays readable by its id. Its group is system row 1 of tstGroup, whose name is the
        // default "n/a".
        f->user->setIdValue(1);
        QVERIFY(f->dao->getByID());
        QCOMPARE(f->user->value("sign").toString(), QString("n/a"));
        QCOMPARE(f->user->value("groupName").toString(), QString("n/a"));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("signs");
        QTest::addColumn<QString>("refusal");
        using L = QStringList;
        // Without an order, lists run by id downwards, here from eve (6) to alice (2). The
        // expected lists below follow that order, so they are not sorted by name.
        const L all = {"eve", "dave", "carol", "bob", "alice"};
        // An empty refusal tells filters() to compare the signs. The refused helper does the
        // reverse: no signs, but a piece of text that the error must contain.
        auto ok = [](const char* name, const QString& w, const QString& o, const QStringList& s)
        { QTest::newRow(name) << w << o << s << QString(); };
        auto refused = [](const char* name, const QString& w, const QString& o, const char* text)
        { QTest::newRow(name) << w << o << QStringList() << QString(text); };
        ok("no filter", "[]", "{}", all);
        ok("=", where({group("and", {expr("sign", "=", "\"bob\"")})}), "{}", {"bob"});
        ok("!=", where({group("and", {expr("sign", "!=", "\"bob\"")})}), "{}",
           {"eve", "dave", "carol", "alice"});
        // bob and dave sit exactly on 20, so ">" leaves carol alone while ">=" brings both of them
        // in.
        ok(">", where({group("and", {expr("score", ">", "20")})}), "{}", {"carol"});
        ok(">=", where({group("and", {expr("score", ">=", "20")})}), "{}", {"dave", "carol", "bob"});
        ok("<", where({group("and", {expr("score", "<", "10")})}), "{}", {"eve"});
        ok("<=", where({group("and", {expr("score", "<=", "10")})}), "{}", {"eve", "alice"});
        ok("like", where({group("and", {expr("note", "like", "\"%ec%\"")})}), "{}", {"bob"});
        // SQLite's LIKE ignores the case of ASCII letters by default and PostgreSQL's does not, so
        // this row holds both servers to one behaviour.
        ok("like ignores letter case", where({group("and", {expr("note", "like", "\"%SEC%\"")})}), "{}",
           {"bob"});
        // Operation words are accepted in any letter case and with blanks around them, unlike
        // field names, which must match exactly.
        ok("LIKE in capitals with blanks", where({group("and", {expr("note", " LIKE ", "\"%ir%\"")})}), "{}",
           {"alice"});
        ok("AND in capitals", where({group("AND", {expr("sign", "=", "\"eve\"", "AND")})}), "{}", {"eve"});
        ok("and inside a group",
           where({group("and", {expr("score", ">=", "20", "and"), expr("enabled", "=", "true", "and")})}),
           "{}", {"dave", "carol"});
        ok("or inside a group",
           where({group("and", {expr("sign", "=", "\"alice\"", "or"), expr("sign", "=", "\"eve\"", "and")})}),
           "{}", {"eve", "alice"});
        // Scores from 10 up leave alice, bob, carol and dave; of these bob alone is disabled.
        ok("two and groups",
           where({group("and", {expr("score", ">=", "10")}), group("and", {expr("enabled", "=", "false")})}),
           "{}", {"bob"});
        // The "or" group adds to what the first group found: carol by her score of 30, then eve by
        // name.
        ok("and group then or group",
           where({group("and", {expr("score", "=", "30")}), group("or", {expr("sign", "=", "\"eve\"")})}),
           "{}", {"eve", "carol"});
        // groupName is no column of tstUser, so the filter has to be applied to the name column of
        // the joined group table.
        ok("joined field", where({group("and", {expr("groupName", "=", "\"Guests\"")})}), "{}",
           {"dave", "carol"});
        // Placeholders are numbered by position, not named after the field, so the two bounds on
        // score keep separate values: above 5 and below 30 leaves 10, 20 and 20.
        ok("same role twice",
           where({group("and", {expr("score", ">", "5", "and"), expr("score", "<", "30", "and")})}), "{}",
           {"dave", "bob", "alice"});
        // In SQL a comparison with NULL is not true even for a NULL column, so carol's empty note
        // does not match.
        ok("null value matches nothing", where({group("and", {expr("note", "=", "null")})}), "{}", {});
        ok("injection in a value is bound", where({group("and", {expr("sign", "=", "\"x' OR '1'='1\"")})}),
           "{}", {});
        ok("quote in a value", where({group("and", {expr("note", "=", "\"it's\"")})}), "{}", {"dave"});
        // dave and bob tie at 20, and dave comes first because ties fall back to the id, highest
        // first.
        ok("order asc lower case", "[]", R"({"score": "asc"})", {"eve", "alice", "dave", "bob", "carol"});
        // QJsonObject keeps its keys sorted, so score is applied before sign although sign is
        // written first. Score downwards puts bob and dave together at 20, and sign then places
        // bob ahead of dave.
        ok("order two keys in key order", "[]", R"({"sign": "Asc", "score": "DESC"})",
           {"carol", "bob", "dave", "alice", "eve"});
        ok("order by joined field", "[]", R"({"groupName": "asc"})",
           {"bob", "alice", "dave", "carol", "eve"});
        // By default PostgreSQL sorts nulls last in ascending order and SQLite sorts them first.
        // Both drivers must put carol's null first here.
        ok("order with nulls", "[]", R"({"note": "ASC"})", {"carol", "eve", "alice", "dave", "bob"});

        refused("unknown role", where({group("and", {expr("nosuch", "=", "1")})}), "{}", "role is wrong");
        // A filter on a hidden field would give its value away by whether a row comes back, so it
        // is refused with the same text as an unknown field.
        refused("hidden role", where({group("and", {expr("pwd", "=", "\"hash-of-bob\"")})}), "{}",
                "role is wrong");
        // memo is a field of the model without a column, so there is nothing in the table to
        // compare.
        refused("memory-only role", where({group("and", {expr("memo", "=", "1")})}), "{}", "role is wrong");
        refused("role in other letter case", where({group("and", {expr("Sign", "=", "\"bob\"")})}), "{}",
                "role is wrong");
        refused("unknown operation", where({group("and", {expr("score", "between", "1")})}), "{}",
                "operation is wrong");
        refused("unknown group word", where({group("xor", {expr("score", "=", "1")})}), "{}",
                "group condition is wrong");
        // The check refuses an empty group word, whereas entriesList called on its own skips such
        // a group, as listPlaceholdersAndLimit shows.
        refused("empty group word", where({group("", {expr("score", "=", "1")})}), "{}",
                "group condition is wrong");
        // As the last in its group, this expression's word would join nothing, yet it is checked
        // as well.
        refused("unknown expression word", where({group("and", {expr("score", "=", "1", "nand")})}), "{}",
                "expression condition is wrong");
        refused("injection in a role",
                where({group("and", {expr("sign = sign OR 1=1; DROP TABLE tstUser; --", "=", "1")})}), "{}",
                "role is wrong");
        refused("injection in an operation",
                where({group("and", {expr("sign", "= sign OR 1=1 OR sign =", "1")})}), "{}",
                "operation is wrong");
        refused("injection in a group word", where({group("or 1=1 or", {expr("sign", "=", "1")})}), "{}",
                "group condition is wrong");
        refused("injection in an order key", "[]", R"({"id; DROP TABLE tstUser; --": "ASC"})",
                "is absent table");
        refused("hidden order key", "[]", R"({"pwd": "ASC"})", "is absent table");
        refused("injection in an order value", "[]", R"({"sign": "ASC; DROP TABLE tstUser; --"})",
                "is out of set [ASC, DESC]");
        // The error quotes 'UP' for "up": order words are turned to capitals before they are
        // compared, which is why "asc" and "Asc" pass above.
        refused("order value up", "[]", R"({"sign": "up"})", "is out of set [ASC, DESC]. Value: 'UP'");
    }

    void filters()
    {
        QFETCH_GLOBAL(QString, driver);
        // This local hides the helper function of the same name for the rest of the test, so
        // filters have to be built in filters_data.
        QFETCH(QString, where);
        QFETCH(QString, order);
        QFETCH(QStringList, signs);
        QFETCH(QString, refusal);
        if (driver == "QPSQL" && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");
        auto f = makeFixture(driver);
        QVERIFY(f);
        const QJsonObject orderObject = QJsonDocument::fromJson(order.toUtf8()).object();
        if (refusal.isEmpty())
        {
            QCOMPARE(listSigns(*f->dao, where, orderObject), signs);
        }
        else
        {
            // The error must hold the refusal text and must not hold the word "query", which
            // statement errors such as "query exec error" contain. Together the two checks show
            // that the refusal came first.
            const QString error = errorOf([&] { listSigns(*f->dao, where, orderObject); });
            QVERIFY2(error.contains(refusal), qPrintable(error));
            QVERIFY2(!error.contains("query"), qPrintable(error));
        }
        // Checked after accepted and refused filters alike: five test users and two groups plus a
        // system row each, so no filter text has changed the tables.
        QCOMPARE(countRows(f->db.data(), "tstUser"), 6);
        QCOMPARE(countRows(f->db.data(), "tstGroup"), 3);
    }

    // The list query itself refuses words outside the language before any
    // statement is made: on a closed connection the refusal, not a database
    // error, comes back.
    void refusedFilterNeverReachesTheDatabase_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("group word") << where({group("or 1=1 or", {expr("sign", "=", "1")})}) << "{}"
                                    << "group condition is wrong";
        QTest::newRow("expression word")
            << where({group("and", {expr("sign", "=", "1", "; DROP TABLE x")})}) << "{}"
            << "expression condition is wrong";
        QTest::newRow("operation") << where({group("and", {expr("sign", "=1 OR 1=", "1")})}) << "{}"
                                   << "operation is wrong";
        // entriesList has its own wording for an unknown field; "role is wrong" in filters_data
        // comes from checkJsonWhere, which this test does not call.
        QTest::newRow("role") << where({group("and", {expr("1=1 OR sign", "=", "1")})}) << "{}"
                              << "no such field";
        QTest::newRow("order key") << "[]"
                                   << R"({"id DESC; DROP TABLE tstUser": "ASC"})"
                                   << "is absent table";
        // The delimiter x is needed because the text itself contains a closing bracket followed by
        // a quote, which would end a plain raw string too early.
        QTest::newRow("order value") << "[]"
                                     << R"x({"sign": "ASC, (SELECT 1)"})x"
                                     << "is out of set";
    }
    void refusedFilterNeverReachesTheDatabase()
    {
        QFETCH_GLOBAL(QString, driver);
        QFETCH(QString, where);
        QFETCH(QString, order);
        QFETCH(QString, refusal);
        if (driver != "QSQLITE")
            QSKIP("one server is enough: the refusal comes before any statement");
        // This connection is created but not opened in the test, and no tables are made.
        DBSimple closed("QSQLITE", "closedForRefusals");
        SpModel model(new TstUserModel());
        DAO dao(model, &closed);
        QSqlQuery query(closed.sqlDb());
        const QString error = errorOf(
            [&]
            {
                // Called directly, without checkJsonOrder and checkJsonWhere, so the refusal must
                // come from entriesList itself.
                dao.entriesList(&query, {}, QJsonDocument::fromJson(order.toUtf8()).object(), 0,
                                whereOf(where), QString());
            });
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QVERIFY2(!error.contains("query"), qPrintable(error));
    }

    void listPlaceholdersAndLimit()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");
        auto f = makeFixture(driver);
        QVERIFY(f);
        // Skipped expressions still take a number; skipped groups do not.
        const QString w = where({group("", {expr("sign", "=", "\"x\"")}),
                                 group("and", {expr("sign", "=", "\"alice\"", "or"), expr("", "=", "1"),
                                               expr("sign", "=", "\"bob\"", "and")})});
        QSqlQuery query(f->db->sqlDb());
        f->dao->entriesList(&query, {}, {}, 1, whereOf(w), QString());
        QVERIFY2(query.lastQuery().contains("tstUser.sign = :json_value_0 or tstUser.sign = :json_value_2 )"),
                 qPrintable(query.lastQuery()));
        // The filter matches alice (2) and bob (3). With the highest id first, a limit of 1 leaves
        // bob.
        QVERIFY(query.lastQuery().endsWith(" LIMIT 1"));
        QVERIFY(query.next());
        QCOMPARE(query.value("sign").toString(), QString("bob"));
        QVERIFY(!query.next());
        // The end condition scopes the list.
        QSqlQuery scoped(f->db->sqlDb());
        // The text is appended as it stands after the bracketed filter, so it needs its own
        // leading blank and AND. Outside the brackets it narrows the whole list, even when a group
        // inside uses "or".
        f->dao->entriesList(&scoped, {"id", "sign"}, {}, 0, QJsonArray(), " AND rstIdGroup=3");
        QStringList signs;
        while (scoped.next())
            signs << scoped.value("sign").toString();
        QCOMPARE(signs, QStringList({"dave", "carol"}));
    }

    void failedStatementRollsBackTheTransaction()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");
        auto f = makeFixture(driver);
        QVERIFY(f);
        // Everything up to the rollback belongs to one transaction: a new user, a changed note and
        // then a failing insert. The first two succeed and must still be undone.
        f->db->startTransaction();
        f->user->populateDefault();
        f->user->setValue("sign", "frank");
        f->dao->insert();
        f->user->setIdValue(2);
        QVERIFY(f->dao->getByID());
        // The parameters hold no id, so the row is picked by the id in the model, which getByID
        // has just loaded as 2 (alice).
        f->dao->updateByParams("id", {{"note", "during"}});
        f->user->populateDefault();
        f->user->setValue("sign", "alice"); // duplicate
        // On PostgreSQL a failed statement blocks the transaction, and further statements are
        // refused until it is rolled back. Do not put a query between this line and the rollback.
        QVERIFY(!errorOf([&] { f->dao->insert(); }).isEmpty());
        f->db->rollbackTransaction("test", "duplicate sign");
        // Six users mean that frank is gone, and the filter on "first" shows that alice's note is
        // no longer "during".
        QCOMPARE(countRows(f->db.data(), "tstUser"), 6);
        QCOMPARE(listSigns(*f->dao, where({group("and", {expr("note", "=", "\"first\"")})}), {}),
                 QStringList({"alice"}));
    }

    void lookupThroughReferences()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver == "QPSQL" && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");
        auto f = makeFixture(driver);
        QVERIFY(f);
        // The parts are the foreign key field, a field of the table it points to, and the value
        // wanted there. The row is found when its sign matches and its group bears that name.
        const QString admins[] = {"rstIdGroup", "name", "Admins"};
        f->user->setValue("sign", "bob");
        QVERIFY(f->dao->getByUniqueAndRefs("sign", admins));
        QCOMPARE(f->user->value("score"), QVariant(20));
        f->user->setValue("sign", "carol");
        // carol exists, but in Guests, so the condition on the group alone turns her away.
        QVERIFY(!f->dao->getByUniqueAndRefs("sign", admins));
        QVERIFY(f->dao->getByUniqueAndRefs("sign", QList<QStringList>{{"rstIdGroup", "name", "Guests"}}));
        QCOMPARE(f->user->value("score"), QVariant(30));
        // Neither inserted group was given a description and none is "x", so no user can match
        // through it.
        QVERIFY(!f->dao->getByUniqueAndRefs("sign", QList<QStringList>{{"rstIdGroup", "description", "x"}}));
    }

    // Error texts of list queries keep values compared with secret fields out.
    void secretFilterValuesAreMaskedInErrors()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "QPSQL")
            QSKIP("PostgreSQL refuses the value when it runs the statement, so the error lists the values");
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        db->exec("CREATE TABLE secretTable (id BIGSERIAL PRIMARY KEY, dtUpdate BIGINT, dtInsert BIGINT, "
                 "password TEXT, num INTEGER)");
        // The base class supplies id, dtUpdate and dtInsert, so only the two further columns are
        // added to the model.
        SpModel model(new ModelBase("secretTable"));
        // The field is Plain, so its masking in the error does not come from the Hidden flag.
        model->addField("password", FieldDescr(FieldProprties::Plain, QString(), QString())
                                        .setSimpleSqlDescr(SqlFldType::Text, false, {}));
        model->addField("num", FieldDescr(FieldProprties::Plain, QString(), QString())
                                   .setSimpleSqlDescr(SqlFldType::Integer, false, {}));
        DAO dao(model, db.data());
        QSqlQuery q(db->sqlDb());
        const QString error = errorOf(
            [&]
            {
                // num is an integer column and "abc" is no number, so PostgreSQL fails the
                // statement after the values are bound. The password expression is there to put a
                // second value on the error's list.
                dao.entriesList(&q, {}, {}, 0,
                                whereOf(where({group("and", {expr("num", "=", "\"abc\""),
                                                             expr("password", "=", "\"camera-secret\"")})})),
                                QString());
            });
        // 'abc' must stay readable: the mask covers the password value and not the whole list.
        QVERIFY2(error.contains("paramValuesString: (:json_value_0: 'abc', :json_value_1: '***', )"),
                 qPrintable(error));
        QVERIFY2(!error.contains("camera-secret"), qPrintable(error));
    }

    // Statement texts exactly as documented; read from the prepare error of
    // a database without the tables (SQLite).
    void statementTexts()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "QSQLITE")
            QSKIP("the documented texts are the SQLite ones");
        TestAppFolder app;
        app.useSqlite();
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);

        // The tables of this test are not created. SQLite looks up table names while preparing, so
        // each call fails there and its error carries the statement text.
        SpModel users(new ModelBase("users"));
        users->fieldsList()["rstIdGroup"] =
            FieldDescr(FieldProprties::ForeignKey, "userGroup", QString())
                .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                SqlFldType::BigInt, true, 1);
        users->fieldsList()["sign"] = FieldDescr(FieldProprties::Unique, QString(), QString())
                                          .setSimpleSqlDescr(SqlFldType::Text, true, "n/a");
        users->fieldsList()["pwd"] = FieldDescr(FieldProprties::Hidden, QString(), QString())
                                         .setSimpleSqlDescr(SqlFldType::Text, false, {});
        users->fieldsList()["groupName"] = FieldDescr(FieldProprties::JoinedValue, "userGroup", "name");
        DAO udao(users, db.data());
        // An empty list asks for all readable fields. They come out sorted by name, pwd is absent
        // because it is Hidden, and the foreign key brings the LEFT JOIN that groupName reads
        // from.
        QCOMPARE(
            udao.qrySelectFromConstructor({}),
            QString(
                "SELECT users.dtInsert AS dtInsert, users.dtUpdate AS dtUpdate, userGroup.name AS groupName, "
                "users.id AS id, users.rstIdGroup AS rstIdGroup, users.sign AS sign FROM users AS users "
                "LEFT JOIN userGroup ON users.rstIdGroup=userGroup.id"));
        // The output is sorted by name, whatever the order asked for. The join belongs to the
        // foreign key field and is left out with it, so a select that needs groupName must ask for
        // rstIdGroup too.
        QCOMPARE(udao.qrySelectFromConstructor({"id", "groupName"}),
                 QString("SELECT userGroup.name AS groupName, users.id AS id FROM users AS users"));
        users->setValue("sign", "admin");
        // The "!" before a further field turns its comparison into NOT. The key field is bound as
        // :UF, while further fields are bound under their own names.
        QCOMPARE(lastQueryOf(errorOf([&] { udao.getByUnique("id", {"!sign"}); })),
                 udao.qrySelectFromConstructor({}) + " WHERE users.id=:UF AND  NOT users.sign=:sign LIMIT 1");
        QCOMPARE(lastQueryOf(errorOf([&] { udao.getByID(); })),
                 udao.qrySelectFromConstructor({}) + " WHERE users.id=:ID LIMIT 1");
        QCOMPARE(
            lastQueryOf(errorOf([&] { udao.deleteByField("sign", {"!rstIdGroup"}); })),
            QString(
                "DELETE  FROM users WHERE id > 1 AND sign=:fieldName AND  NOT users.rstIdGroup=:rstIdGroup"));
        QCOMPARE(lastQueryOf(errorOf([&] { udao.clearTable(); })),
                 QString("DELETE  FROM users WHERE id > 1 "));
        // Unlike clearTable and deleteByField, deleteByID has no id > 1 condition: it addresses
        // whichever row the model's id names.
        QCOMPARE(lastQueryOf(errorOf([&] { udao.deleteByID(); })),
                 QString("DELETE  FROM users WHERE id=:ID"));

        SpModel device(new ModelBase("device"));
        device->fieldsList()["deviceName"] = FieldDescr(FieldProprties::Plain, QString(), QString())
                                                 .setSimpleSqlDescr(SqlFldType::Text, false, "");
        device->fieldsList()["enabled"] = FieldDescr(FieldProprties::Plain, QString(), QString())
                                              .setSimpleSqlDescr(SqlFldType::Bool, true, true);
        device->fieldsList()["uid"] =
            FieldDescr(FieldProprties::NewUuid | FieldProprties::NotUpdated, QString(), QString())
                .setSimpleSqlDescr(SqlFldType::Text, false, {});
        DAO ddao(device, db.data());
        // Compared by pattern because the time stamp stands in the text as a 13-digit millisecond
        // number. id appears in the WHERE part alone, and dtUpdate follows the given fields.
        const QString update = lastQueryOf(errorOf(
            [&] {
                ddao.updateByParams("id", {{"id", 2}, {"deviceName", "Porch"}, {"enabled", false}});
            }));
        QVERIFY2(
            QRegularExpression("^UPDATE device SET deviceName=:deviceName, enabled=:enabled,dtUpdate=\\d{13} "
                               "WHERE id=:id$")
                .match(update)
                .hasMatch(),
            qPrintable(update));
        const QString stampOnly = lastQueryOf(errorOf([&] { ddao.updateByParams("id", {{"id", 2}}); }));
        QVERIFY2(QRegularExpression("^UPDATE device SET dtUpdate=\\d{13} WHERE id=:id$")
                     .match(stampOnly)
                     .hasMatch(),
                 qPrintable(stampOnly));
        // id is left out so that the database numbers the row. Both times and the UUID are written
        // into the text, the UUID as 36 characters (32 hex digits and 4 hyphens) in braces, while
        // ordinary fields are bound.
        const QString insert = lastQueryOf(errorOf([&] { ddao.insert(); }));
        QVERIFY2(
            QRegularExpression("^ INSERT INTO device \\(deviceName,dtInsert,dtUpdate,enabled,uid\\) VALUES "
                               "\\(:deviceName,\\d{13},\\d{13},:enabled,'\\{[0-9a-f-]{36}\\}'\\)$")
                .match(insert)
                .hasMatch(),
            qPrintable(insert));
        // updateByID writes the model's fields sorted by name, with dtUpdate among them. dtInsert
        // and the NotUpdated uid are left out.
        const QString byId = lastQueryOf(errorOf([&] { ddao.updateByID(); }));
        QVERIFY2(
            QRegularExpression("^UPDATE device SET deviceName=:deviceName,dtUpdate=\\d{13},enabled=:enabled "
                               "WHERE id=:id$")
                .match(byId)
                .hasMatch(),
            qPrintable(byId));

        SpModel telegram(new ModelBase("telegramSettings"));
        for (const char* name : {"isLinking", "isCodeChecking", "isNeedToConfirmCode"})
            telegram->fieldsList()[name] = FieldDescr(FieldProprties::Plain, QString(), QString())
                                               .setSimpleSqlDescr(SqlFldType::Bool, true, false);
        DAO tdao(telegram, db.data());
        // All three expressions carry "or", but the last has no successor, so the expected text
        // has two of them and closes the bracket after :json_value_2.
        const QString w = where(
            {group("and", {expr("isLinking", "=", "true", "or"), expr("isCodeChecking", "=", "true", "or"),
                           expr("isNeedToConfirmCode", "=", "true", "or")})});
        QSqlQuery q(db->sqlDb());
        const QString list =
            lastQueryOf(errorOf([&] { tdao.entriesList(&q, {}, {}, 0, whereOf(w), QString()); }));
        QCOMPARE(
            list,
            tdao.qrySelectFromConstructor({}) +
                " WHERE (telegramSettings.id>1 and (  telegramSettings.isLinking = :json_value_0 or "
                "telegramSettings.isCodeChecking = :json_value_1 or telegramSettings.isNeedToConfirmCode = "
                ":json_value_2 ))  ORDER BY telegramSettings.id DESC");
        // With no filter just the id > 1 condition stands in the brackets, and the end condition
        // comes between it and the ORDER BY.
        const QString empty =
            lastQueryOf(errorOf([&] { tdao.entriesList(&q, {}, {}, 0, {}, " AND rstIdOwner=2"); }));
        QVERIFY(
            empty.endsWith(" FROM telegramSettings AS telegramSettings WHERE (telegramSettings.id>1)  AND "
                           "rstIdOwner=2 ORDER BY telegramSettings.id DESC"));
    }
};

// Supplies a main() with a QCoreApplication, as no GUI is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDao)
#include "tst_dao.moc"

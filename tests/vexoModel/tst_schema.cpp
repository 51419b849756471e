/*
 * Creates the whole set of tables on a real database and compares what the server then reports
 * with fixed expectations: tables, indexes, references, seeded rows, and the effect of later
 * inserts and deletes. initTestCase fills the static factory registry first; allModels draws from
 * it, and ModelTableCreator turns the models into a schema. A database test prepares a fresh
 * database, stores the settings that steer the seeding, opens the connection and only then calls
 * checkTables. The catalogue helpers bring the answers of SQLite and PostgreSQL to the same
 * lower-case text, so that one expectation can serve both drivers.
 */
#include "TestDbBackend.h"
#include "TestErrors.h"
#include "vexoCore/Utils.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ArchiveModel.h"
#include "vexoModel/model/DeviceModel.h"
#include "vexoModel/model/DevicePasswordModel.h"
#include "vexoModel/model/DeviceRecStateModel.h"
#include "vexoModel/model/DeviceTypeModel.h"
#include "vexoModel/model/ImageModel.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/ModelTableCreator.h"
#include "vexoModel/model/PluginModel.h"
#include "vexoModel/model/SearchDevicesModel.h"
#include "vexoModel/model/SessionBaseModel.h"
#include "vexoModel/model/SqliteRowIds.h"
#include "vexoModel/model/StorageSettingsModel.h"
#include "vexoModel/model/TelegramSettingsModel.h"
#include "vexoModel/model/UserGroupModel.h"
#include "vexoModel/model/UserModel.h"
#include "vexoModel/model/YoutubeSettingsModel.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using VexoCore::DBSimple;
using VexoModel::DAO;
using VexoModel::ModelBase;
using VexoModel::ModelFactory;
using VexoModel::ModelTableCreator;
using VexoModel::SpModel;
using namespace VexoModelDesktopMedia;

namespace
{
// Registry names in the order of the media server's start-up.
const QStringList registryNames = {"userGroup",       "users",           "image",          "plugin",
                                   "device",          "archive",         "deviceType",     "userSession",
                                   "searchDevices",   "deviceRecState",  "devicePassword", "youtubeSettings",
                                   "storageSettings", "telegramSettings"};
// Same order as registryNames. The one difference is the third entry: the factory is registered as
// image, but its table is called images.
const QStringList tableNames = {"userGroup",       "users",           "images",         "plugin",
                                "device",          "archive",         "deviceType",     "userSession",
                                "searchDevices",   "deviceRecState",  "devicePassword", "youtubeSettings",
                                "storageSettings", "telegramSettings"};

// Builds new instances on each call, so a test may alter a model, as the failure test does,
// without touching what others get. Needs the factories that initTestCase registers.
QVector<SpModel> allModels()
{
    QVector<SpModel> models;
    for (const QString& name : registryNames)
        models << ModelFactory::createInstance(name);
    return models;
}

// Creates every table of the registry in db (or, with skipCreation, only checks them).
void checkAllTables(DBSimple* db, bool skipCreation = false)
{
    QVector<SpModel> models = allModels();
    ModelTableCreator().checkTables(models, db, skipCreation);
}

// Every row of a query as texts (booleans as 0/1, so both servers compare alike).
QList<QStringList> rows(DBSimple* db, const QString& sql)
{
    QSqlQuery q = db->exec(sql);
    QList<QStringList> result;
    while (q.next())
    {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i)
        {
            const QVariant v = q.value(i);
            // The null check has to come first, since a null boolean would otherwise read as 0. A
            // true from PostgreSQL would print as "true" through toString; toInt makes it "1", the
            // same text that SQLite's integer gives.
            row << (v.isNull()                   ? QString("NULL")
                    : v.type() == QVariant::Bool ? QString::number(v.toInt())
                                                 : v.toString());
        }
        result << row;
    }
    return result;
}

// Puts a row with the table's name before the rows of that table, so a difference between two
// dumps can be placed. Sorting by id is needed because a query without ORDER BY promises no order.
QList<QStringList> dumpAll(DBSimple* db)
{
    QList<QStringList> all;
    for (const QString& table : tableNames)
    {
        all << QStringList{table};
        all << rows(db, "SELECT * FROM " + table + " ORDER BY id");
    }
    return all;
}

QStringList tablesIn(DBSimple* db)
{
    // PostgreSQL folds unquoted names to lower case and SQLite keeps them as written, so the names
    // are lowered below. SQLite's list also holds its internal sqlite_ tables; callers that want
    // only the models' tables filter them out.
    const QString sql = db->drvName() == "QPSQL"
                            ? "SELECT table_name FROM information_schema.tables WHERE table_schema='public'"
                            : "SELECT name FROM sqlite_master WHERE type='table'";
    QStringList names;
    for (const QStringList& row : rows(db, sql))
        names << row.first().toLower();
    names.sort();
    return names;
}

// Index name -> unique flag.
QMap<QString, bool> indexesIn(DBSimple* db)
{
    QMap<QString, bool> indexes;
    if (db->drvName() == "QPSQL")
    {
        for (const QStringList& row :
             rows(db, "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname='public'"))
            indexes.insert(row[0].toLower(), row[1].contains("UNIQUE INDEX"));
    }
    else
    {
        // SQLite makes indexes of its own for UNIQUE columns and stores no statement text for
        // them. Asking for a non-null sql leaves those out and keeps the indexes made by CREATE
        // INDEX.
        for (const QStringList& row :
             rows(db, "SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"))
            indexes.insert(row[0].toLower(), row[1].startsWith("CREATE UNIQUE"));
    }
    return indexes;
}

// "table.column->refTable DELETE/UPDATE" of every reference.
QStringList referencesIn(DBSimple* db)
{
    QStringList refs;
    if (db->drvName() == "QPSQL")
    {
        // Table t holds the reference and r is its target. conkey lists the referring columns,
        // counted from 1; the first is enough because the references here have a single column
        // each.
        const QString sql =
            "SELECT c.conname, t.relname, a.attname, r.relname, c.confdeltype, c.confupdtype "
            "FROM pg_constraint c JOIN pg_class t ON c.conrelid=t.oid "
            "JOIN pg_class r ON c.confrelid=r.oid "
            "JOIN pg_attribute a ON a.attrelid=t.oid AND a.attnum=c.conkey[1] WHERE c.contype='f'";
        // PostgreSQL stores each rule as one letter. The words chosen are those that SQLite's
        // foreign_key_list prints, so that one expected text fits both servers.
        const QMap<QString, QString> rule = {
            {"c", "CASCADE"}, {"d", "SET DEFAULT"}, {"a", "NO ACTION"}, {"r", "RESTRICT"}, {"n", "SET NULL"}};
        for (const QStringList& row : rows(db, sql))
            refs << QString("%1.%2->%3 %4/%5 [%6]")
                        .arg(row[1], row[2], row[3], rule.value(row[4]), rule.value(row[5]), row[0]);
    }
    else
    {
        // In a foreign_key_list row, 2 is the target table, 3 the referring column, 5 the update
        // rule and 6 the delete rule. Hence 6 is printed before 5, to give DELETE/UPDATE as on the
        // other server. The lower-case table name still matches, because SQLite compares names
        // without regard to case.
        for (const QString& table : tablesIn(db))
            for (const QStringList& row : rows(db, QString("PRAGMA foreign_key_list(%1)").arg(table)))
                refs << QString("%1.%2->%3 %4/%5").arg(table, row[3], row[2], row[6], row[5]).toLower();
    }
    for (QString& ref : refs)
        ref = ref.toLower();
    refs.sort();
    return refs;
}

// A small table with one reference, one unique text column and one index over two columns, enough
// to show each kind of statement the creator writes. The parameters let the failure test use
// another table name and a default that spoils the CREATE statement.
class SampleModel : public ModelBase
{
public:
    explicit SampleModel(const QString& table = "sample", const QString& codeDefault = "") : ModelBase(table)
    {
        // The last two arguments become NOT NULL DEFAULT 1, so a row that takes the default needs
        // a user with id 1 to refer to.
        addField("rstIdOwner",
                 FieldDescr(FieldProprties::ForeignKey | FieldProprties::NotUpdated, "users", QString())
                     .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                     SqlFldType::BigInt, true, 1));
        addField("code", FieldDescr(FieldProprties::Unique, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, true, codeDefault));
        // The leading "UNIQUE" is a marker and not a column. The names after it are the columns in
        // index order, which gives sample_rstIdOwner_code_key on (rstIdOwner,code).
        appendTblIndex({"UNIQUE", "rstIdOwner", "code"});
    }
};
} // namespace

// The backend is shared by all slots, while each test that opens a database makes its own
// application folder and starts from a fresh database. Tests therefore don't depend on rows that
// an earlier one left.
class TestSchema : public QObject
{
    Q_OBJECT
    TestDbBackend backend;

private slots:
    // Rows added here are global: QtTest runs every test slot once for each of them, and
    // QFETCH_GLOBAL reads the driver of the current one. A slot with its own _data function runs
    // for each combination of the two.
    void initTestCase_data() { TestDbBackend::addDriverRows(); }

    void initTestCase()
    {
        // The table names and the registry are static, so this one call serves all the tests that
        // follow.
        ModelBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
        ModelFactory::registerFactory("userGroup", new UserGroupModel::Factory());
        ModelFactory::registerFactory("users", new UserModel::Factory());
        // The key is the name createInstance is asked for, which needn't be the table's name:
        // image builds models for the table images.
        ModelFactory::registerFactory("image", new ImageModel::Factory());
        ModelFactory::registerFactory("plugin", new PluginModel::Factory());
        ModelFactory::registerFactory("device", new DeviceModel::Factory());
        ModelFactory::registerFactory("archive", new ArchiveModel::Factory());
        ModelFactory::registerFactory("deviceType", new DeviceTypeModel::Factory());
        ModelFactory::registerFactory("userSession", new VexoModel::SessionBaseModel::Factory());
        ModelFactory::registerFactory("searchDevices", new SearchDevicesModel::Factory());
        ModelFactory::registerFactory("deviceRecState", new DeviceRecStateModel::Factory());
        ModelFactory::registerFactory("devicePassword", new DevicePasswordModel::Factory());
        ModelFactory::registerFactory("youtubeSettings", new YoutubeSettingsModel::Factory());
        ModelFactory::registerFactory("storageSettings", new StorageSettingsModel::Factory());
        ModelFactory::registerFactory("telegramSettings", new TelegramSettingsModel::Factory());
    }

    void columnOrderFollowsConstruction()
    {
        // fieldsList is keyed by field name, so the columns are put in order again by sequence
        // number. Gaps don't matter, as only the order of the numbers counts.
        auto columns = [](const ModelBase& m)
        {
            QMap<quint16, QString> bySeq;
            for (auto it = m.fieldsList().constBegin(); it != m.fieldsList().constEnd(); ++it)
                bySeq.insert(it->seqNum(), it.key());
            return bySeq.values();
        };
        // The three base fields lead each list because the ModelBase constructor runs before the
        // body of the derived one.
        QCOMPARE(columns(UserModel()), QStringList({"id", "dtUpdate", "dtInsert", "rstIdGroup", "sign", "pwd",
                                                    "blocked", "passCheckVer", "innerNote", "firstName",
                                                    "middleName", "lastName", "groupName"}));
        QCOMPARE(columns(DeviceModel()), QStringList({"id",
                                                      "dtUpdate",
                                                      "dtInsert",
                                                      "rstIdOwner",
                                                      "rstIdDeviceType",
                                                      "deviceName",
                                                      "uid",
                                                      "onvifUID",
                                                      "source",
                                                      "isDetectMotion",
                                                      "isDetectObjects",
                                                      "isDetectCarNumber",
                                                      "isRecognizeCarNumber",
                                                      "isDetectFace",
                                                      "isRecognizeFace",
                                                      "clipEnabled",
                                                      "clipRegion",
                                                      "monitorN",
                                                      "typeCode",
                                                      "tileIndex",
                                                      "ctxProducerKey",
                                                      "rtpSenderConsumerKey",
                                                      "enabled",
                                                      "rotation",
                                                      "ignoreAspectRatio",
                                                      "mirrorVertically",
                                                      "mirrorHorizontally"}));
        QCOMPARE(DeviceModel().tblIndexes().size(), 5);
        // mid(3, 2) skips the three base columns and takes the two that follow them.
        QCOMPARE(columns(VexoModel::SessionBaseModel()).mid(3, 2), QStringList({"rstIdOwner", "rstIdGroup"}));
        QVERIFY(!DeviceTypeModel().hasField("rstIdOwner"));
        QCOMPARE(ImageModel().tableName(), QString("images"));
        // Unique on the owner means that a user can have one settings row at most; a later test
        // relies on a second one being refused.
        QVERIFY(StorageSettingsModel().getFieldDescr("rstIdOwner").has(FieldProprties::Unique));
        QVERIFY(!ArchiveModel().hasField("rstIdDeviceType"));

        DeviceModel device;
        device.populateDefault();
        QCOMPARE(device.value("tileIndex").toInt(), -1);
        QCOMPARE(device.value("enabled").toBool(), true);
        QCOMPARE(device.value("source").toString(), QString("n/a"));
        QCOMPARE(device.value("rstIdDeviceType").toInt(), 1);
        TelegramSettingsModel telegram;
        telegram.populateDefault();
        QCOMPARE(telegram.value("port"), QVariant(0)); // integer column with an empty-text default
    }

    void workedExampleStatements()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        ModelTableCreator creator;
        if (driver == "QSQLITE")
        {
            // The text is compared exactly, doubled spaces included, so any change in how the
            // creator puts a statement together shows up here. SQLite gets the reference inside
            // CREATE TABLE. The single-column indexes follow in alphabetical order of the fields,
            // and the index declared with appendTblIndex comes last.
            QCOMPARE(
                creator.tableStatements(SampleModel(), SqlServerType::Sqlite, db.data()),
                QStringList(
                    {"CREATE TABLE IF NOT EXISTS sample(id INTEGER PRIMARY KEY AUTOINCREMENT,dtUpdate "
                     "INTEGER NOT NULL "
                     "DEFAULT 0 ,dtInsert INTEGER NOT NULL DEFAULT 0 ,rstIdOwner INTEGER NOT NULL DEFAULT 1 "
                     " REFERENCES users(id) ON DELETE CASCADE ON UPDATE CASCADE,code TEXT NOT NULL "
                     "DEFAULT ''  UNIQUE)",
                     "CREATE UNIQUE INDEX IF NOT EXISTS sample_code_key ON sample (code);",
                     "CREATE  INDEX IF NOT EXISTS sample_dtInsert_key ON sample (dtInsert);",
                     "CREATE  INDEX IF NOT EXISTS sample_dtUpdate_key ON sample (dtUpdate);",
                     "CREATE  INDEX IF NOT EXISTS sample_rstIdOwner_key ON sample (rstIdOwner);",
                     "CREATE UNIQUE INDEX IF NOT EXISTS sample_rstIdOwner_code_key ON sample "
                     "(rstIdOwner,code);"}));
        }
        else
        {
            // The reference is absent from this CREATE TABLE; on PostgreSQL it exists only after
            // checkTables has run. The id also gets an index of its own here, which the SQLite
            // list doesn't have.
            QCOMPARE(
                creator.tableStatements(SampleModel(), SqlServerType::Postgres, db.data()),
                QStringList(
                    {"CREATE TABLE IF NOT EXISTS sample(id BIGSERIAL PRIMARY KEY,dtUpdate BIGINT NOT NULL "
                     "DEFAULT 0 ,dtInsert BIGINT NOT NULL DEFAULT 0 ,rstIdOwner BIGINT NOT NULL DEFAULT 1 "
                     ",code TEXT NOT NULL DEFAULT '' )",
                     "CREATE UNIQUE INDEX IF NOT EXISTS sample_code_key ON sample USING btree (code);",
                     "CREATE  INDEX IF NOT EXISTS sample_dtInsert_key ON sample USING btree (dtInsert);",
                     "CREATE  INDEX IF NOT EXISTS sample_dtUpdate_key ON sample USING btree (dtUpdate);",
                     "CREATE UNIQUE INDEX IF NOT EXISTS sample_id_key ON sample USING btree (id);",
                     "CREATE  INDEX IF NOT EXISTS sample_rstIdOwner_key ON sample USING btree "
                     "(rstIdOwner);",
                     "CREATE UNIQUE INDEX IF NOT EXISTS sample_rstIdOwner_code_key ON sample USING btree "
                     "(rstIdOwner,code);"}));
        }
        // Run it with the owner table: the reference is in place afterwards.
        QVector<SpModel> models{SpModel(new UserModel()), SpModel(new UserGroupModel()),
                                SpModel(new SampleModel())};
        // UserModel stands before UserGroupModel although it refers to it, so the creator must
        // cope with a target that comes later. SQLite accepts such a reference in CREATE TABLE,
        // but PostgreSQL would refuse it while the target table doesn't exist.
        creator.checkTables(models, db.data(), false);
        QVERIFY(referencesIn(db.data()).contains(
            driver == "QPSQL" ? "sample.rstidowner->users cascade/cascade [sample_rstidowner_fkey]"
                              : "sample.rstidowner->users cascade/cascade"));
    }

    void freshSchemaHoldsEveryTableIndexReferenceAndSystemRow()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        // Must be stored before the tables are made: only with this flag true are the two default
        // cameras seeded.
        app.settings()->setValue("server/isFirstRun", true);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        checkAllTables(db.data());

        QStringList expectedTables;
        for (const QString& t : tableNames)
            expectedTables << t.toLower();
        expectedTables.sort();
        QStringList tables = tablesIn(db.data());
        // SQLite adds this table itself as soon as a table uses AUTOINCREMENT. On PostgreSQL there
        // is nothing to remove.
        tables.removeAll("sqlite_sequence");
        QCOMPARE(tables, expectedTables);

        const QMap<QString, bool> indexes = indexesIn(db.data());
        // A selection, not the full list: each entry must exist with the given uniqueness, and
        // further indexes are allowed.
        const QList<QPair<QString, bool>> expectedIndexes = {
            {"device_uid_key", true},
            {"device_source_key", false},
            {"device_ctxproducerkey_key", false},
            {"device_rstidowner_key", false},
            {"devicerecstate_rstiddevice_rstidowner_key", true},
            {"archive_dtstart_key", false},
            {"archive_archiveuuid_key", false},
            {"users_sign_key", true},
            {"users_sign_pwd_key", false},
            {"usergroup_name_key", true},
            {"usersession_dt_last_sync_key", false},
            {"storagesettings_rstidowner_key", true},
            {"telegramsettings_rstidowner_key", true},
            {"devicetype_code_key", true}};
        for (const auto& index : expectedIndexes)
        {
            // Presence is checked first because value() returns false for a missing name, which
            // would pass for an index that isn't unique.
            QVERIFY2(indexes.contains(index.first), qPrintable(index.first));
            QCOMPARE(indexes.value(index.first), index.second);
        }

        const QStringList refs = referencesIn(db.data());
        // Adds the constraint name just for PostgreSQL, to match the form that referencesIn builds
        // there.
        auto pgSuffix = [&driver](const QString& name)
        { return driver == "QPSQL" ? " [" + name + "]" : QString(); };
        const QStringList expectedRefs = {
            "device.rstidowner->users cascade/cascade" + pgSuffix("device_rstidowner_fkey"),
            "device.rstiddevicetype->devicetype cascade/cascade" + pgSuffix("device_rstiddevicetype_fkey"),
            "users.rstidgroup->usergroup cascade/cascade" + pgSuffix("users_rstidgroup_fkey"),
            "usersession.rstidgroup->usergroup cascade/cascade" + pgSuffix("usersession_rstidgroup_fkey"),
            "archive.rstiddevice->device cascade/cascade" + pgSuffix("archive_rstiddevice_fkey"),
            "youtubesettings.rstidstreamdevice->device set default/set default" +
                pgSuffix("youtubesettings_rstidstreamdevice_fkey"),
            "plugin.rstidowner->users cascade/cascade" + pgSuffix("plugin_rstidowner_fkey")};
        // The seven entries are checked by name and rule; the total below catches a reference too
        // many or too few among the rest.
        for (const QString& ref : expectedRefs)
            QVERIFY2(refs.contains(ref), qPrintable(ref + "\n" + refs.join("\n")));
        // 10 owner references, 2 to the group table, 2 to the device kinds, 2 to
        // the cameras and the stream camera.
        QCOMPARE(refs.size(), 17);

        const QString hash = VexoCore::Utils::getPwdHash(QString());
        // The id and the code part ways in the last row, where id 4 has code 5, so neither can be
        // used in place of the other.
        QCOMPARE(
            rows(db.data(), "SELECT id, code, name FROM deviceType ORDER BY id"),
            QList<QStringList>(
                {{"1", "1", ""}, {"2", "2", "IP Camera"}, {"3", "3", "USB Camera"}, {"4", "5", "Screen"}}));
        // Row 1 is a placeholder in this table and in several others. Reference columns default to
        // 1, so a row without a real group, owner or device kind still has a valid target.
        QCOMPARE(rows(db.data(), "SELECT id, name, description FROM userGroup ORDER BY id"),
                 QList<QStringList>({{"1", "n/a", "NULL"}, {"2", "Admins", "NULL"}}));
        QCOMPARE(rows(db.data(),
                      "SELECT id, sign, rstIdGroup, pwd, firstName, middleName, lastName, blocked, "
                      "passCheckVer FROM users ORDER BY id"),
                 QList<QStringList>({{"1", "n/a", "1", "NULL", "NULL", "NULL", "NULL", "0", "0"},
                                     {"2", "admin", "2", hash, "", "NULL", "", "0", "0"},
                                     {"3", "user1", "2", hash, "", "NULL", "", "0", "0"},
                                     {"4", "user2", "2", hash, "", "NULL", "", "0", "0"},
                                     {"5", "user3", "2", hash, "", "NULL", "", "0", "0"}}));
        // The first row is the placeholder camera, with no place among the tiles (-1). The two
        // default cameras belong to user 2, have kind 2 and take tiles 0 and 1.
        QCOMPARE(
            rows(db.data(), "SELECT id, rstIdOwner, rstIdDeviceType, deviceName, source, tileIndex, enabled, "
                            "ignoreAspectRatio, isDetectMotion FROM device ORDER BY id"),
            QList<QStringList>(
                {{"1", "1", "1", "", "n/a", "-1", "1", "1", "0"},
                 {"2", "2", "2", "Default camera 0", "rtsp://127.0.0.1/abc", "0", "1", "1", "0"},
                 {"3", "2", "2", "Default camera 1", "rtsp://127.0.0.1:8554/live", "1", "1", "1", "0"}}));
        const auto uids = rows(db.data(), "SELECT uid FROM device ORDER BY id");
        QCOMPARE(uids[0][0], QString("NULL"));
        // 38 characters fit a UUID in braces: 32 hexadecimal digits, 4 hyphens and 2 braces. The
        // placeholder keeps NULL, which a unique index doesn't count as a duplicate.
        QCOMPARE(uids[1][0].size(), 38);
        QVERIFY(uids[1][0] != uids[2][0]);
        // Plugin rows 2 and 3 carry the ids of the two cameras in device_id, and the placeholder
        // has none.
        QCOMPARE(
            rows(db.data(),
                 "SELECT id, rstIdOwner, device_id, movement_sens, movement_roi FROM plugin ORDER BY id"),
            QList<QStringList>({{"1", "1", "NULL", "97", "0.0:0.0 1.0:0.0 1.0:1.0 0.0:1.0"},
                                {"2", "1", "2", "97", "0.0:0.0 1.0:0.0 1.0:1.0 0.0:1.0"},
                                {"3", "1", "3", "97", "0.0:0.0 1.0:0.0 1.0:1.0 0.0:1.0"}}));
        QCOMPARE(rows(db.data(), "SELECT id, login, password FROM devicePassword ORDER BY id"),
                 QList<QStringList>({{"1", "", ""}, {"2", "admin", ""}, {"3", "admin", "vulqe"}}));
        QCOMPARE(rows(db.data(),
                      "SELECT id, rstIdOwner, isContinuouslyRecordTmlps, isAutoDeleteOldFiles, deleteAfter, "
                      "isCreateLogFiles FROM storageSettings ORDER BY id"),
                 QList<QStringList>({{"1", "2", "0", "1", "60", "1"}}));
        QCOMPARE(rows(db.data(), "SELECT id, rstIdOwner, port, status FROM telegramSettings"),
                 QList<QStringList>({{"1", "1", "0", "n/a"}}));
        QCOMPARE(rows(db.data(), "SELECT id, rstIdOwner, rstIDStreamDevice, serverURL FROM youtubeSettings"),
                 QList<QStringList>({{"1", "1", "1", "rtmp://a.rtmp.youtube.com/live2"}}));
        QCOMPARE(rows(db.data(), "SELECT id, sign, rstIdOwner, rstIdGroup FROM userSession"),
                 QList<QStringList>({{"1", "n/a", "1", "1"}}));
        for (const QString& table : {"archive", "deviceRecState", "images", "searchDevices"})
            QCOMPARE(rows(db.data(), "SELECT id FROM " + table), QList<QStringList>({{"1"}}));
        const auto stamps = rows(db.data(), "SELECT dtInsert, dtUpdate FROM archive");
        QVERIFY(stamps[0][0].toLongLong() > 1600000000000LL);

        // A second run changes nothing.
        const auto before = dumpAll(db.data());
        QVector<SpModel> again = allModels();
        again << ModelFactory::createInstance("userGroup"); // registered twice: still nothing new
        ModelTableCreator().checkTables(again, db.data(), false);
        QCOMPARE(dumpAll(db.data()), before);
        QCOMPARE(indexesIn(db.data()), indexes);
        QCOMPARE(referencesIn(db.data()), refs);
        // The built-in hash stays out of the settings file.
        QVERIFY(!app.settings()->contains("server/initialPwdHash"));
    }

    void skippedCreationCreatesNothing()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        checkAllTables(db.data(), true);
        // The pattern keeps the names that don't start with sqlite_, so tables that SQLite keeps
        // for itself don't count as created.
        QCOMPARE(tablesIn(db.data()).filter(QRegularExpression("^(?!sqlite_)")), QStringList());
        QVERIFY(!db->transactionIsOn());
        if (driver == "QSQLITE")
        {
            // Enforcement is a setting of the connection, so it has to be asked on this one. It
            // must be on after checkTables even when no table was made.
            QSqlQuery q = db->exec("PRAGMA foreign_keys");
            QVERIFY(q.first());
            QCOMPARE(q.value(0).toInt(), 1);
        }
    }

    void laterStartsSeedNoCameras_data()
    {
        QTest::addColumn<QVariant>("firstRun");
        QTest::newRow("false") << QVariant(false);
        // An invalid value means that the setting is never written, which must act the same as
        // false.
        QTest::newRow("missing") << QVariant();
    }
    void laterStartsSeedNoCameras()
    {
        QFETCH_GLOBAL(QString, driver);
        QFETCH(QVariant, firstRun);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        if (firstRun.isValid())
            app.settings()->setValue("server/isFirstRun", firstRun);
        // A hash found in the settings takes the place of the built-in one for the seeded users,
        // so it has to be stored before the tables are made.
        app.settings()->setValue("server/initialPwdHash", "installation-hash");
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        checkAllTables(db.data());
        // Only the placeholder camera exists, and yet plugin rows 2 and 3 are seeded with
        // device_id 2 and 3. That works because device_id is a plain column without a reference.
        QCOMPARE(rows(db.data(), "SELECT id FROM device"), QList<QStringList>({{"1"}}));
        QCOMPARE(rows(db.data(), "SELECT id, device_id FROM plugin ORDER BY id"),
                 QList<QStringList>({{"1", "NULL"}, {"2", "2"}, {"3", "3"}}));
        // DISTINCT folds the seeded users into one row, which proves that they share the same
        // hash. The placeholder user is skipped, since it has none.
        QCOMPARE(rows(db.data(), "SELECT DISTINCT pwd FROM users WHERE id > 1"),
                 QList<QStringList>({{"installation-hash"}}));
    }

    void failureLeavesNoHalfMadeSchema_data()
    {
        // The number picks both the damage done to the extra model and the expected message, so
        // the rows must stay in step with the list of texts below.
        QTest::addColumn<int>("fault");
        QTest::newRow("statement refused") << 0;
        QTest::newRow("unsupported column type") << 1;
        QTest::newRow("system row refused") << 2;
    }
    void failureLeavesNoHalfMadeSchema()
    {
        QFETCH_GLOBAL(QString, driver);
        QFETCH(int, fault);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        QVector<SpModel> models = allModels();
        // For fault 0 the apostrophe closes the quoted default early, and the server refuses the
        // CREATE TABLE statement.
        SpModel bad(new SampleModel("badTable", fault == 0 ? "it's" : ""));
        if (fault == 1)
            bad->getFieldDescr("code").sqlType = static_cast<SqlFldType>(0);
        if (fault == 2)
            bad->getFieldDescr("rstIdOwner").defaultValue = 99; // row 1 refers to a missing user
        // Position 5 puts the bad table after userGroup, users, image, plugin and device. Work on
        // good tables has come first by then, so an empty database afterwards shows that it was
        // undone as well.
        models.insert(5, bad);
        const QString error = errorOf([&] { ModelTableCreator().checkTables(models, db.data(), false); });
        const QStringList expected = {
            "Failed to query.exec. Table name:  'badTable'",
            "Failed to create table 'badTable'. Unsupported datatype for field 'code'",
            "failed createSysRecords (dao.insert) for table: 'badTable'"};
        // The exception is a dangling reference on SQLite, where nothing is enforced during the
        // seeding and no error comes up. In all other cases the message must match, the
        // transaction must be closed and no table may be left.
        if (!(fault == 2 && driver == "QSQLITE"))
        {
            QVERIFY2(error.contains(expected[fault]), qPrintable(error));
            QVERIFY(!db->transactionIsOn());
            QCOMPARE(tablesIn(db.data()).filter(QRegularExpression("^(?!sqlite_)")), QStringList());
        }
        else
        {
            // SQLite checks references only after the seeding: the row is written.
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        // Checked after success and failure alike: leaving by an error must also switch
        // enforcement back on, or later deletes on this connection would no longer cascade.
        if (driver == "QSQLITE")
        {
            QSqlQuery q = db->exec("PRAGMA foreign_keys");
            QVERIFY(q.first());
            QCOMPARE(q.value(0).toInt(), 1);
        }
    }

    // A removed row's id, the highest one too, is never given to the next
    // row: a session or a stream that keeps a user's or a camera's id can
    // never come to name another. Every table has such ids.
    void removedIdsAreNeverGivenAgain()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        app.settings()->setValue("server/isFirstRun", true);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        checkAllTables(db.data());
        for (const QString& table : tableNames)
        {
            // The source of the ids differs by server: PostgreSQL draws them from a sequence, seen
            // as nextval in the column default, and SQLite needs AUTOINCREMENT in the stored
            // CREATE text. Without that word SQLite takes the highest existing id plus one, which
            // gives a removed highest id again.
            const QString sql =
                driver == "QPSQL"
                    ? QString(
                          "SELECT column_default FROM information_schema.columns WHERE table_schema='public' "
                          "AND table_name='%1' AND column_name='id'")
                          .arg(table.toLower())
                    : QString("SELECT sql FROM sqlite_master WHERE type='table' AND name='%1'").arg(table);
            const QList<QStringList> found = rows(db.data(), sql);
            QVERIFY2(found.size() == 1, qPrintable(table));
            QVERIFY2(
                found[0][0].contains(driver == "QPSQL" ? "nextval(" : "id INTEGER PRIMARY KEY AUTOINCREMENT"),
                qPrintable(table + ": " + found[0][0]));
        }

        // The defaults go in first, because populateDefault would overwrite the given values if it
        // ran after them. It also puts 1 in the id, so what is returned is the id that insert
        // stored in the model.
        const auto insertUser = [&](const QString& sign)
        {
            SpModel user(new UserModel());
            user->populateDefault();
            user->populateFieldsList(QMap<QString, QVariant>{{"sign", sign}, {"rstIdGroup", 2}});
            DAO(user, db.data()).insert();
            return user->idValue().toLongLong();
        };
        const auto insertDevice = [&](qlonglong owner, const QString& uid)
        {
            SpModel device(new DeviceModel());
            device->populateDefault();
            device->populateFieldsList(QMap<QString, QVariant>{{"rstIdOwner", owner}, {"uid", uid}});
            DAO(device, db.data()).insert();
            return device->idValue().toLongLong();
        };
        // The delete goes by the id alone, so an otherwise empty model will do.
        const auto removeRow = [&](SpModel model, qlonglong id)
        {
            model->setIdValue(id);
            DAO(model, db.data()).deleteByID();
        };
        // The highest, removed with what it owns, and one below it.
        const qlonglong alice = insertUser("alice");
        const qlonglong bob = insertUser("bob");
        const qlonglong bobsCamera = insertDevice(bob, "bob's");
        QVERIFY(bob > alice);
        removeRow(SpModel(new UserModel()), bob);
        // The camera went with its owner through the cascade, so both users and device have now
        // lost their highest row. That is the case in which an id could come back.
        QCOMPARE(rows(db.data(), QString("SELECT id FROM device WHERE id = %1").arg(bobsCamera)),
                 QList<QStringList>());
        const qlonglong carol = insertUser("carol");
        // If alice is 6 and bob was 7, carol must get 8; the highest remaining id plus one would
        // be 7 again.
        QVERIFY2(carol > bob, qPrintable(QString("%1 after %2").arg(carol).arg(bob)));
        const qlonglong carolsCamera = insertDevice(carol, "carol's");
        QVERIFY2(carolsCamera > bobsCamera,
                 qPrintable(QString("%1 after %2").arg(carolsCamera).arg(bobsCamera)));
        // Now a row below the highest goes, and the gap mustn't be filled either: the next id
        // still lies above carol's.
        removeRow(SpModel(new UserModel()), alice);
        QVERIFY(insertUser("dave") > carol);
    }

    // A database an earlier version made, whose ids SQLite gives again, is
    // rebuilt at the next start: every row keeps its id and its values, the
    // indexes and references stay, a removed highest id is not given again,
    // and the start after that changes nothing.
    void earlierDatabaseGetsIdsNeverGivenTwice()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "QSQLITE")
            QSKIP("PostgreSQL has always used sequences");
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        app.settings()->setValue("server/isFirstRun", true);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        // The earlier schema: the same tables without AUTOINCREMENT, seeded.
        db->exec("PRAGMA foreign_keys=OFF");
        ModelTableCreator creator;
        QVector<SpModel> models = allModels();
        for (const SpModel& model : models)
            for (QString sql : creator.tableStatements(*model, SqlServerType::Sqlite, db.data()))
            {
                // The loop takes each statement by value because replace changes it in place.
                // Index statements don't hold the word and pass through unchanged.
                QSqlQuery q(db->sqlDb());
                QVERIFY2(q.exec(sql.replace(" AUTOINCREMENT", "")), qPrintable(sql));
            }
        // Seeding waits until all tables exist, so a model may write or read beyond its own table.
        for (const SpModel& model : models)
            model->createSysRecords(db.data());
        db->exec("PRAGMA foreign_keys=ON");
        // Proves that the setup really is the earlier form. Otherwise there would be nothing to
        // rebuild, and the checks below would say nothing about it.
        QCOMPARE(rows(db.data(), "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%AUTOINCREMENT%'"),
                 QList<QStringList>({{"0"}}));
        // QVERIFY2 returns from the lambda and not from the test: a refused statement is recorded
        // as a failure, with the server's text, and the test goes on.
        const auto exec = [&](const QString& sql)
        {
            QSqlQuery q(db->sqlDb());
            QVERIFY2(q.exec(sql), qPrintable(sql + ": " + q.lastError().text()));
        };
        exec("INSERT INTO users (sign, rstIdGroup) VALUES ('alice', 2), ('bob', 2)");
        // Gives each of the two users a camera, with the user's sign as its uid. These rows lie
        // beyond the seeded ones, so the rebuild has to carry over data that no model would create
        // again.
        exec(
            "INSERT INTO device (rstIdOwner, uid, deviceName) SELECT id, sign, sign FROM users WHERE sign IN "
            "('alice', 'bob')");
        const QString highest = rows(db.data(), "SELECT MAX(id) FROM users")[0][0];
        const auto before = dumpAll(db.data());
        const auto indexes = indexesIn(db.data());
        const auto refs = referencesIn(db.data());

        checkAllTables(db.data());
        QCOMPARE(dumpAll(db.data()), before);
        // In SQLite the indexes go when their table is dropped, so a rebuild has to make them
        // again. References are compared too, as other tables must still point to the table's
        // proper name.
        QCOMPARE(indexesIn(db.data()), indexes);
        QCOMPARE(referencesIn(db.data()), refs);
        QCOMPARE(rows(db.data(), "PRAGMA foreign_key_check"), QList<QStringList>());
        for (const QString& table : tableNames)
            QVERIFY2(
                !rows(db.data(), QString("SELECT name FROM sqlite_master WHERE type='table' AND name='%1' "
                                         "AND sql LIKE '%id INTEGER PRIMARY KEY AUTOINCREMENT%'")
                                     .arg(table))
                     .isEmpty(),
                qPrintable(table));
        // No helper table with "rebuilt" in its name may stay behind.
        QCOMPARE(tablesIn(db.data()).filter("rebuilt"), QStringList());
        QSqlQuery q = db->exec("PRAGMA foreign_keys");
        QVERIFY(q.first());
        QCOMPARE(q.value(0).toInt(), 1);
        // Ends the read, so that no open statement stands in the way of the changes below.
        q.finish();

        // The references still act: the highest user goes with its camera,
        // and the next user and camera get new ids.
        const QString camera = rows(db.data(), "SELECT MAX(id) FROM device")[0][0];
        exec("DELETE FROM users WHERE id = " + highest);
        QCOMPARE(rows(db.data(), "SELECT COUNT(*) FROM device WHERE id = " + camera),
                 QList<QStringList>({{"0"}}));
        exec("INSERT INTO users (sign, rstIdGroup) VALUES ('carol', 2)");
        exec("INSERT INTO device (rstIdOwner, uid) SELECT id, sign FROM users WHERE sign = 'carol'");
        // SQLite remembers the highest id ever used in sqlite_sequence. The rebuilt table must
        // have its old highest id there, or carol would be given the id of the user just removed.
        QVERIFY(rows(db.data(), "SELECT id FROM users WHERE sign = 'carol'")[0][0].toLongLong() >
                highest.toLongLong());
        QVERIFY(rows(db.data(), "SELECT MAX(id) FROM device")[0][0].toLongLong() > camera.toLongLong());

        // Nothing to rebuild the next time.
        const auto after = dumpAll(db.data());
        // Joins the stored CREATE texts into one, so a table rebuilt needlessly under another
        // definition would show. Entries without a text are passed over by group_concat.
        const QString schema = rows(db.data(), "SELECT group_concat(sql, ';') FROM sqlite_master")[0][0];
        checkAllTables(db.data());
        QCOMPARE(dumpAll(db.data()), after);
        QCOMPARE(rows(db.data(), "SELECT group_concat(sql, ';') FROM sqlite_master")[0][0], schema);
    }

    // The definition a table is rebuilt with: AUTOINCREMENT on an integer id
    // column only, wherever it stands and however it is quoted.
    void neverReusedDefinition_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first column") << "CREATE TABLE t(id INTEGER PRIMARY KEY,a TEXT)"
                                      << "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT,a TEXT)";
        // The word goes right after the key clause, and the quotes, the spacing and the lower case
        // of the original stay as they were.
        QTest::newRow("later, quoted, spaced")
            << "CREATE TABLE \"t\" (a TEXT, \"id\"  integer  primary key, b INTEGER)"
            << "CREATE TABLE \"t\" (a TEXT, \"id\"  integer  primary key AUTOINCREMENT, b INTEGER)";
        // An empty expected text stands for a definition that needs no change.
        QTest::newRow("already") << "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT)"
                                 << "";
        // SQLite allows AUTOINCREMENT on an INTEGER PRIMARY KEY only, so a text key must be left
        // alone.
        QTest::newRow("text key") << "CREATE TABLE t(id TEXT PRIMARY KEY)"
                                  << "";
        // The name contains "Id" but isn't id, so the column name has to match as a whole.
        QTest::newRow("another column's name") << "CREATE TABLE t(rstIdOwner INTEGER PRIMARY KEY)"
                                               << "";
        QTest::newRow("no key") << "CREATE TABLE t(id INTEGER, a TEXT)"
                                << "";
    }
    // Works on the text alone and opens no database, so the result is the same for each driver.
    void neverReusedDefinition()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(VexoModel::SqliteRowIds::neverReusedDefinition(sql), expected);
    }

    void referenceRulesWorkAsDeclared()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        app.settings()->setValue("server/isFirstRun", true);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        checkAllTables(db.data());

        // The DAO is built before the model is filled. Both share the same object, so insert sees
        // the values set in between; they come after the defaults in order to win over them.
        auto insert = [&](SpModel model, const QMap<QString, QVariant>& values)
        {
            DAO dao(model, db.data());
            model->populateDefault();
            model->populateFieldsList(values);
            dao.insert();
        };
        // The rows come in pairs: those of camera 2 are to vanish with it, and those of camera 3
        // must stay. Both cameras exist only because of the first-run flag set above.
        insert(SpModel(new ArchiveModel()), {{"rstIDDevice", 2}, {"rstIdOwner", 2}, {"filePath", "/a.mp4"}});
        insert(SpModel(new ArchiveModel()), {{"rstIDDevice", 3}, {"rstIdOwner", 2}, {"filePath", "/b.mp4"}});
        insert(SpModel(new DeviceRecStateModel()), {{"rstIDDevice", 2}, {"rstIdOwner", 2}});
        insert(SpModel(new DeviceRecStateModel()), {{"rstIDDevice", 3}, {"rstIdOwner", 2}});
        insert(SpModel(new YoutubeSettingsModel()), {{"rstIdOwner", 2}, {"rstIDStreamDevice", 2}});

        // Unique columns and indexes refuse duplicates.
        QVERIFY(errorOf(
                    [&] {
                        // Repeats the pair of camera 3 and user 2 from above. The index covers
                        // both columns, so camera 3 alone or user 2 alone may occur again.
                        insert(SpModel(new DeviceRecStateModel()), {{"rstIDDevice", 3}, {"rstIdOwner", 2}});
                    })
                    .contains("query exec error"));
        QVERIFY(!errorOf(
                     [&] {
                         // User 2 already has the settings row that the seeding made.
                         insert(SpModel(new StorageSettingsModel()), {{"rstIdOwner", 2}});
                     })
                     .isEmpty());
        QVERIFY(!errorOf(
                     [&] {
                         // Here the seeded row belongs to user 1, so this owner is the one that
                         // must be refused.
                         insert(SpModel(new TelegramSettingsModel()), {{"rstIdOwner", 1}});
                     })
                     .isEmpty());
        QVERIFY(!errorOf([&] { insert(SpModel(new UserModel()), {{"sign", "admin"}}); }).isEmpty());
        insert(SpModel(new TelegramSettingsModel()),
               {{"rstIdOwner", 2}}); // integer port from its empty default

        SpModel device(new DeviceModel());
        // Two DAO objects work on the same model: the first loads row 2 into it, and the second
        // deletes by the id that the model now holds.
        DAO(device, db.data()).getByStrictID(2);
        DAO(device, db.data()).deleteByID();
        // The condition skips the seeded row 1, leaving just the rows that this test added.
        QCOMPARE(rows(db.data(), "SELECT filePath FROM archive WHERE id > 1"),
                 QList<QStringList>({{"/b.mp4"}}));
        QCOMPARE(rows(db.data(), "SELECT rstIDDevice FROM deviceRecState WHERE id > 1"),
                 QList<QStringList>({{"3"}}));
        // This reference has the rule SET DEFAULT: the settings row survives and falls back to
        // camera 1. The placeholder camera must exist for that, or the delete would break the
        // reference.
        QCOMPARE(rows(db.data(), "SELECT rstIDStreamDevice FROM youtubeSettings WHERE rstIdOwner=2"),
                 QList<QStringList>({{"1"}}));
        // The plugin row stays and keeps its old device_id, as no reference ties it to the camera.
        QCOMPARE(rows(db.data(), "SELECT id FROM plugin WHERE device_id=2"), QList<QStringList>({{"2"}}));

        // Deleting a user removes what the user owns.
        SpModel user(new UserModel());
        user->setIdValue(2);
        DAO(user, db.data()).deleteByID();
        // User 2 owned the remaining camera 3, so only the placeholder, owned by user 1, is left.
        QCOMPARE(rows(db.data(), "SELECT id FROM device"), QList<QStringList>({{"1"}}));
        // The one seeded row belonged to user 2. This table has no placeholder, so it ends up
        // empty.
        QCOMPARE(rows(db.data(), "SELECT id FROM storageSettings"), QList<QStringList>());
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"

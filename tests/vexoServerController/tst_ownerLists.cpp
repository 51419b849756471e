// Two users signed in over loopback list cameras, recordings, recording
// states, search results, person images and analytics rows: each sees exactly
// the rows of their own (plugin rows: those of their own cameras), whatever
// "where" filter they send; the admin's lists are the admin's own rows.
#include "ServerHarness.h"

#include "vexoServerController/controller/ArchiveFolders.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ArchiveModel.h"
#include "vexoModel/model/DeviceModel.h"
#include "vexoModel/model/DeviceRecStateModel.h"
#include "vexoModel/model/ImageModel.h"
#include "vexoModel/model/PluginModel.h"
#include "vexoModel/model/SearchDevicesModel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest>
#include <algorithm>

using VexoCore::DTO;

#ifndef CORVANE_OWNER_LISTS_DRIVER
// Must be a string literal naming a Qt SQL driver. A build that defines it as "QPSQL" runs the
// same tests against PostgreSQL, and initTestCase then also needs PGHOST.
#define CORVANE_OWNER_LISTS_DRIVER "QSQLITE"
#endif

namespace
{
// These ids must be those of the accounts that sign in as "admin" and "user1": the rows are
// inserted under the ids but listed through the signed-in connections.
constexpr int AdminId = 2;
constexpr int User1Id = 3;

// The SQL queries have no ORDER BY, so both sides of a comparison are sorted first. Duplicates
// stay in, so a row listed twice still fails the test.
QList<qlonglong> sorted(QList<qlonglong> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace

// The server, the two signed-in connections and the rows inserted by initTestCase are shared by
// all tests. A test that adds rows or changes the archive folders has to undo that itself.
class TestOwnerLists : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> admin;
    std::unique_ptr<WireTestClient> user1;

    // Takes over the new model and returns the id of its row. Defaults are filled in before the
    // given values, so the values win.
    qlonglong insert(VexoModel::ModelBase* created, const QVariantMap& values)
    {
        VexoCore::SharedPointerEx<VexoModel::ModelBase> model(created);
        model->populateDefault();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            model->setValue(it.key(), it.value());
        VexoModel::DAO(model, harness->db()).insert();
        // The id is read back as the highest one in the table, which holds only while nothing else
        // inserts there and ids grow. An empty table still yields one row holding NULL, which
        // becomes 0; -1 means the query gave no row at all.
        QSqlQuery q = harness->db()->execSelect("SELECT MAX(id) FROM " + model->tableName(), {});
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    // Reads the expected ids straight from the database, past the server's own list code. The
    // statement needs an :owner placeholder and the id as its first column.
    QList<qlonglong> idsOf(const QString& sql, int owner)
    {
        QSqlQuery q = harness->db()->execSelect(sql, {{":owner", owner}});
        QList<qlonglong> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        return sorted(ids);
    }

    QList<qlonglong> listed(WireTestClient& client, const QString& controller, const QJsonArray& where)
    {
        // An answer left from an earlier request has the same function name and would otherwise be
        // taken for this one.
        client.clearReceived();
        client.send(DTO{{"FN", controller + "_trGetList"}, {"where", where}, {"_receiver", "7"}});
        DTO answer;
        // QVERIFY2 returns without a value, which this function cannot do, so each check sits in a
        // lambda. A failure leaves only the lambda: the function goes on and may return an empty
        // list, so callers must look at currentTestFailed().
        [&] { QVERIFY2(client.waitForFn(controller + "_saGetList", &answer), qPrintable(controller)); }();
        [&] { QVERIFY2(answer.value("RES").toBool(), qPrintable(QString::fromUtf8(answer.data()))); }();
        QList<qlonglong> ids;
        for (const QJsonValue& row : answer.value("entries").toArray())
            ids << row.toObject().value("id").toVariant().toLongLong();
        return sorted(ids);
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_OWNER_LISTS_DRIVER;
        // A skip here, in initTestCase, skips every test of the class, not just the setup.
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run of the owner lists is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));

        // Two cameras each, with a recording, a recording state and an
        // analytics row per camera; a search result and a person image each.
        for (int owner : {AdminId, User1Id})
        {
            for (int n = 0; n < 2; ++n)
            {
                const qlonglong device = insert(new VexoModelDesktopMedia::DeviceModel,
                                                {{"deviceName", QString("cam %1.%2").arg(owner).arg(n)},
                                                 {"rstIdDeviceType", 2},
                                                 {"rstIdOwner", owner}});
                // The expected-rows queries leave out ids up to 1, so a camera with such an id
                // would be missing from them. This also catches the 0 and -1 that insert can
                // return.
                QVERIFY(device > 1);
                insert(new VexoModelDesktopMedia::ArchiveModel,
                       {{"rstIDDevice", device}, {"rstIdOwner", owner}, {"filePath", "/a/b.flv"}});
                insert(new VexoModelDesktopMedia::DeviceRecStateModel,
                       {{"rstIDDevice", device}, {"rstIdOwner", owner}});
                // Analytics rows belong to cameras, whatever their own owner column says.
                insert(new VexoModelDesktopMedia::PluginModel, {{"device_id", device}, {"rstIdOwner", 1}});
            }
            insert(new VexoModelDesktopMedia::SearchDevicesModel,
                   {{"deviceName", "found"}, {"rstIdDeviceType", 2}, {"rstIdOwner", owner}});
            insert(new VexoModelDesktopMedia::ImageModel, {{"name", "person"}, {"rstIdOwner", owner}});
        }

        admin = std::make_unique<WireTestClient>();
        user1 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*admin, "admin"));
        QVERIFY(harness->signIn(*user1, "user1"));
    }
    void cleanupTestCase()
    {
        // The clients go before the harness, so that their connections close while the server
        // still exists.
        admin.reset();
        user1.reset();
        harness.reset();
    }

    void listsShowOnlyOwnRows_data()
    {
        QTest::addColumn<QString>("controller");
        QTest::addColumn<QString>("ownRowsSql");
        QTest::addColumn<int>("owner");
        QTest::addColumn<bool>("askForOthers");

        // The first part is the prefix of the wire function names, which need not be the table
        // name: "image" reads from images. The plugin query goes through the camera's owner,
        // because the plugin rows all carry owner 1.
        const QList<QPair<QString, QString>> controllers{
            {"device", "SELECT id FROM device WHERE id>1 AND rstIdOwner=:owner"},
            {"archive", "SELECT id FROM archive WHERE id>1 AND rstIdOwner=:owner"},
            {"deviceRecState", "SELECT id FROM deviceRecState WHERE id>1 AND rstIdOwner=:owner"},
            {"searchDevices", "SELECT id FROM searchDevices WHERE id>1 AND rstIdOwner=:owner"},
            {"image", "SELECT id FROM images WHERE id>1 AND rstIdOwner=:owner"},
            {"plugin", "SELECT id FROM plugin WHERE id>1 AND device_id IN "
                       "(SELECT id FROM device WHERE rstIdOwner=:owner)"}};
        for (const auto& c : controllers)
            for (int owner : {AdminId, User1Id})
                for (bool askForOthers : {false, true})
                    QTest::newRow(qPrintable(QString("%1 as %2%3")
                                                 .arg(c.first, owner == AdminId ? "admin" : "user1",
                                                      askForOthers ? ", asking for the other's rows" : "")))
                        << c.first << c.second << owner << askForOthers;
    }

    void listsShowOnlyOwnRows()
    {
        QFETCH(QString, controller);
        QFETCH(QString, ownRowsSql);
        QFETCH(int, owner);
        QFETCH(bool, askForOthers);

        const QList<qlonglong> own = idsOf(ownRowsSql, owner);
        const QList<qlonglong> others = idsOf(ownRowsSql, owner == AdminId ? User1Id : AdminId);
        // With no own rows an empty answer would pass unnoticed, and with no rows of the other
        // user the filter below would ask for nothing.
        QVERIFY(!own.isEmpty());
        QVERIFY(!others.isEmpty());

        // A filter that names the other user's rows finds nothing of theirs.
        QJsonArray where;
        if (askForOthers)
        {
            // The ids are joined by "or", so the filter matches each of the other user's rows. An
            // empty answer then shows that the filter narrows the owner's rows and does not
            // replace that limit.
            QJsonArray expressions;
            for (qlonglong id : others)
                expressions.append(QJsonObject{
                    {"role", "id"}, {"operation", "="}, {"condition", "or"}, {"value", QString::number(id)}});
            where.append(QJsonObject{{"condition", "and"}, {"expressions", expressions}});
        }
        WireTestClient& client = owner == AdminId ? *admin : *user1;
        const QList<qlonglong> ids = listed(client, controller, where);
        // A failed request has already been recorded inside listed; comparing its leftover list
        // would only mislead.
        if (QTest::currentTestFailed())
            return;
        if (askForOthers)
            QCOMPARE(ids, QList<qlonglong>());
        else
            QCOMPARE(ids, own);
    }

    // Where the archive lies on the server's disk is the administrator's to
    // know: the others see each recording's path below the archive folder
    // (what their client's player finds again in the archive folder of the
    // server on its computer), only the file's name for a file outside it,
    // and may not filter by the path; the administrator sees the paths as
    // stored and may.
    // While another folder stands in for the stored one (unusable at
    // start), the recordings of both are shown below their own folder.
    void archivePathsShownBelowTheArchiveFolder_data()
    {
        QTest::addColumn<QString>("stored"); // below the base folder when relative
        QTest::addColumn<bool>("standIn");   // "standIn/..." below the folder that stands in
        QTest::addColumn<QString>("shownToUser");
        QTest::newRow("an event") << "events/2026-12-15/cam_1.flv" << false << "events/2026-12-15/cam_1.flv";
        QTest::newRow("a timelapse, doubled slashes")
            << "tmlps//2026-12-15/./cam_2.flv" << false << "tmlps/2026-12-15/cam_2.flv";
        // With a base of /x/video this becomes /x/video/../video-old/cam_3.flv, that is
        // /x/video-old/cam_3.flv. It begins with the same characters as the base but is not below
        // it, so a plain prefix comparison would get it wrong.
        QTest::newRow("a folder named as the base's start")
            << "../" + baseName() + "-old/cam_3.flv" << false << "cam_3.flv";
        // One ".." cancels "events" and the next leaves the base, so the file lies beside the base
        // folder although its stored text begins with it.
        QTest::newRow("out of the base folder by ..")
            << "events/../../elsewhere/cam_4.flv" << false << "cam_4.flv";
        QTest::newRow("outside") << "/srv/old archive/events/cam_5.flv" << false << "cam_5.flv";
        QTest::newRow("no file") << "" << false << "";
        QTest::newRow("in the folder that stands in")
            << "standIn/tmlpsLong/2026_12_15/cam_6.flv" << true << "tmlpsLong/2026_12_15/cam_6.flv";
        QTest::newRow("in the stored folder while another stands in")
            << "events/2026_12_15/cam_7.flv" << true << "events/2026_12_15/cam_7.flv";
        // The file lies in the parent that holds both folders, and being in that parent does not
        // count as being below either one.
        QTest::newRow("beside both folders") << "../cam_8.flv" << true << "cam_8.flv";
    }
    void archivePathsShownBelowTheArchiveFolder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, standIn);
        QFETCH(QString, shownToUser);
        const QString base = basePath();
        QVERIFY(!base.isEmpty());
        // The folder that stands in lies beside the stored one.
        const QString standInFolder = QFileInfo(base).dir().filePath("standIn");
        if (standIn)
            ServerController::ArchiveFolders::use(standInFolder);
        const auto restore = qScopeGuard(
            [&]
            {
                ServerController::ArchiveFolders::clear();
                ServerController::ArchiveFolders::use(base);
            });
        // Absolute and empty paths are stored as given, and others are put below the base. Those
        // starting with "standIn/" are then placed beside the base instead.
        QString path = stored.isEmpty() || stored.startsWith('/') ? stored : base + "/" + stored;
        if (stored.startsWith("standIn/"))
            path = QFileInfo(base).dir().filePath(stored);
        qlonglong ids[2] = {0, 0};
        // One recording per user with the same path, since neither user is listed the other's
        // rows.
        for (int i : {0, 1})
            ids[i] =
                insert(new VexoModelDesktopMedia::ArchiveModel,
                       {{"rstIDDevice", 1}, {"rstIdOwner", i == 0 ? AdminId : User1Id}, {"filePath", path}});
        // The administrator's path is compared with the stored text itself, so doubled slashes and
        // ".." must come back untouched.
        QCOMPARE(listedPath(*admin, ids[0]), path);
        QCOMPARE(listedPath(*user1, ids[1]), shownToUser);
        for (qlonglong id : ids)
            harness->db()->execUpdate("DELETE FROM archive WHERE id=:id", {{":id", id}});
    }

    void onlyTheAdministratorFiltersArchiveRowsByPath()
    {
        // The pattern matches any path that starts with a slash, such as the "/a/b.flv" of the
        // recordings from initTestCase.
        const QJsonArray where{QJsonObject{
            {"condition", "and"},
            {"expressions",
             QJsonArray{QJsonObject{
                 {"role", "filePath"}, {"operation", "like"}, {"value", "/%"}, {"condition", "and"}}}}}};
        for (WireTestClient* client : {admin.get(), user1.get()})
        {
            client->clearReceived();
            client->send(DTO{{"FN", "archive_trGetList"}, {"where", where}});
            DTO answer;
            QVERIFY(client->waitForFn("archive_saGetList", &answer));
            QCOMPARE(answer.value("RES").toBool(), client == admin.get());
            // The refusal has to be complete: even a list without paths would tell, by which rows
            // matched, how the hidden path begins.
            if (client == user1.get())
            {
                QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
                QVERIFY(!answer.contains("entries"));
            }
        }
    }

private:
    static QString basePath()
    {
        return SpSingleton<VexoCore::SettingsSimple>::instance()
            ->value("generalSettings/videoBasePath")
            .toString();
    }
    // cleanPath drops a trailing slash, after which fileName() would be empty: "/x/video/" gives
    // "video".
    static QString baseName() { return QFileInfo(QDir::cleanPath(basePath())).fileName(); }

    QString listedPath(WireTestClient& client, qlonglong id)
    {
        client.clearReceived();
        client.send(DTO{{"FN", "archive_trGetList"}});
        DTO answer;
        [&] { QVERIFY(client.waitForFn("archive_saGetList", &answer)); }();
        for (const QJsonValue& row : answer.value("entries").toArray())
            if (row.toObject().value("id").toVariant().toLongLong() == id)
                return row.toObject().value("filePath").toString();
        // Returned as text so that a failed comparison names the missing row, and so that it
        // differs from the empty path of a recording without a file.
        return "row " + QString::number(id) + " not listed";
    }
};

// Runs on a QCoreApplication, which gives the event loop without needing a display.
QTEST_GUILESS_MAIN(TestOwnerLists)
#include "tst_ownerLists.moc"

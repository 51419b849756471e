/*
 * Exercises a list model that keeps its rows as key and value maps, one per id, with the largest
 * id first. The record passed to setModel supplies the roles, titles and row limit. addRow either
 * inserts a row or updates the one with the same id, and dtUpdate decides whether an update is
 * accepted. Several tests attach a QAbstractItemModelTester, which follows the model's signals and
 * fails the test when they do not fit its contents.
 */
#include "vexoClientController/model/OriginalModel.h"

#include "LogCapture.h"
#include "TestRecord.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest>

using Rows = QList<QVariantMap>;
// Lets a test table hold a list of rows. The macro has to stand outside any namespace and before
// the first use of the type.
Q_DECLARE_METATYPE(Rows)

namespace
{
// Keys are left out, not stored blank, when their argument is missing. An empty text given as
// dtUpdate is a valid variant and is stored, so "no dtUpdate" and "blank dtUpdate" are different
// rows.
QVariantMap row(const QVariant& id, const QVariant& dtUpdate = QVariant(), const QString& name = QString())
{
    QVariantMap map{{"id", id}};
    if (dtUpdate.isValid())
        map.insert("dtUpdate", dtUpdate);
    if (!name.isNull())
        map.insert("name", name);
    return map;
}

// Read in row order, so comparing the result checks sorting as well as content. The number
// conversion makes "12" and 12.0 both come out as 12.
QList<qint64> ids(const OriginalModel& model)
{
    QList<qint64> result;
    for (int r = 0; r < model.rowCount(); ++r)
        result.append(model.originalData(r, "id").toLongLong());
    return result;
}

QStringList names(const OriginalModel& model)
{
    QStringList result;
    for (int r = 0; r < model.rowCount(); ++r)
        result.append(model.originalData(r, "name").toString());
    return result;
}
} // namespace

class TestOriginalModel : public QObject
{
    Q_OBJECT
private slots:
    void rolesFollowTheRecord()
    {
        OriginalModel model;
        model.setModel(TestRecord::make());
        // Ascending UTF-16 order: upper case first, base fields among the others.
        QCOMPARE(model.getRoleListForQml(),
                 QStringList({"Zone", "dtInsert", "dtUpdate", "enabled", "id", "name", "note",
                              "rstIdDeviceType", "rst_id_user_locked", "weight"}));
        // Roles are numbered from Qt::UserRole + 1 in the sorted order above: "Zone" is first,
        // "id" fifth and "name" sixth.
        QCOMPARE(model.roleIndex("Zone"), Qt::UserRole + 1);
        QCOMPARE(model.roleIndex("id"), Qt::UserRole + 5);
        // Qt::UserRole itself belongs to no field and is the answer for an unknown name.
        QCOMPARE(model.roleIndex("absent"), int(Qt::UserRole));
        QCOMPARE(model.roleNames().value(Qt::UserRole + 6), QByteArray("name"));
        QCOMPARE(model.roleTitle("name"), QString("Name"));
        QCOMPARE(model.roleTitle("absent"), QString());
        QCOMPARE(model.getFieldName("dtUpdate"), QString("Update time"));
        QCOMPARE(model.getFieldName("absent"), QString());
        QCOMPARE(model.getSeqNum("absent"), -1);
        QVERIFY(model.getSeqNum("name") < model.getSeqNum("note"));
        // A record made without an argument has limit 0, which means no trimming: the insertion
        // tests below keep all their rows with it.
        QCOMPARE(model.limit(), 0);

        // Role names, titles and sequence numbers need the record. A role list set by hand does
        // not replace it here.
        OriginalModel bare;
        bare.setModel(nullptr);
        bare.setRoleList({"id", "name"});
        QVERIFY(bare.roleNames().isEmpty());
        QCOMPARE(bare.roleTitle("name"), QString());
        QCOMPARE(bare.getSeqNum("name"), -1);
    }

    // Each row lists the adds in order, then the ids and names expected from top to bottom and the
    // newest dtUpdate seen.
    void insertionAndDtUpdateRule_data()
    {
        QTest::addColumn<Rows>("adds");
        QTest::addColumn<QList<qint64>>("expectedIds");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<qint64>("expectedMax");

        // 9 goes above 5, then 7 lands between them. The maximum, 30, comes from the middle row,
        // so it does not depend on position.
        QTest::newRow("5, 9, 7 sorted largest first")
            << Rows{row(5, 10, "e"), row(9, 20, "n"), row(7, 30, "s")} << QList<qint64>{9, 7, 5}
            << QStringList{"n", "s", "e"} << qint64(30);
        QTest::newRow("ascending ids end up reversed")
            << Rows{row(1, 1, "a"), row(2, 2, "b"), row(3, 3, "c"), row(4, 4, "d")}
            << QList<qint64>{4, 3, 2, 1} << QStringList{"d", "c", "b", "a"} << qint64(4);
        // 40 is newer than the stored 30, so row 7 changes its name where it stands and the
        // maximum rises to 40.
        QTest::newRow("newer dtUpdate updates in place")
            << Rows{row(5, 10, "e"), row(9, 20, "n"), row(7, 30, "s"), row(7, 40, "S2")}
            << QList<qint64>{9, 7, 5} << QStringList{"n", "S2", "e"} << qint64(40);
        // Equal counts as new enough: 30 against 30 still writes "same". Only a smaller value,
        // such as the 29 in the next case, is refused.
        QTest::newRow("equal dtUpdate updates in place")
            << Rows{row(5, 10, "e"), row(7, 30, "s"), row(7, 30, "same")} << QList<qint64>{7, 5}
            << QStringList{"same", "e"} << qint64(30);
        QTest::newRow("older dtUpdate is ignored")
            << Rows{row(5, 10, "e"), row(7, 30, "s"), row(7, 29, "old")} << QList<qint64>{7, 5}
            << QStringList{"s", "e"} << qint64(30);
        // With no time to compare, the update is applied and the maximum stays at 30.
        QTest::newRow("no dtUpdate always updates")
            << Rows{row(5, 10, "e"), row(7, 30, "s"), row(7, QVariant(), "plain")} << QList<qint64>{7, 5}
            << QStringList{"plain", "e"} << qint64(30);
        QTest::newRow("empty dtUpdate text always updates")
            << Rows{row(7, 30, "s"), row(7, QString(""), "blank")} << QList<qint64>{7} << QStringList{"blank"}
            << qint64(30);
        // "12" and 12.0 meet in one row, whose name goes from "t" to "n". Sorting is by number: as
        // text, "100" would come below "12".
        QTest::newRow("ids as texts and numbers are one id")
            << Rows{row("12", 5, "t"), row(3, 6, "x"), row(12.0, 7, "n"), row("100", 8, "h")}
            << QList<qint64>{100, 12, 3} << QStringList{"h", "n", "x"} << qint64(8);
        // These values do not fit in 32 bits and differ by one, so a narrowed or rounded maximum
        // would show.
        QTest::newRow("dtUpdate as double and as text")
            << Rows{row(1, 1702000000000.0, "d"), row(2, "1702000000001", "t")} << QList<qint64>{2, 1}
            << QStringList{"t", "d"} << qint64(1702000000001);
    }

    void insertionAndDtUpdateRule()
    {
        QFETCH(Rows, adds);
        QFETCH(QList<qint64>, expectedIds);
        QFETCH(QStringList, expectedNames);
        QFETCH(qint64, expectedMax);
        OriginalModel model;
        model.setModel(TestRecord::make());
        // Attached while the model is still empty, so it follows each insertion from the first.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QVariantMap& add : adds)
            model.addRow(add);
        QCOMPARE(ids(model), expectedIds);
        QCOMPARE(names(model), expectedNames);
        QCOMPARE(model.maxDtUtcLastUpdate(), expectedMax);
    }

    void updateSignalsAndKeys()
    {
        OriginalModel model;
        model.setModel(TestRecord::make());
        // The rows end up as 9, 7, 5, which puts id 7 at row 1, the row expected in the signals
        // below.
        for (int id : {5, 9, 7})
            model.addRow(row(id, 10, "r"));
        QSignalSpy listChanged(&model, &OriginalModel::dataListChanged);
        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&model, &OriginalModel::rowCountChanged);

        QVariantMap update = row(7, 11, "seven");
        update.insert("extra", "not a role");
        model.addRow(update);
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(listChanged.at(0).at(0).toInt(), 1);
        QCOMPARE(dataChanged.count(), 1);
        QCOMPARE(dataChanged.at(0).at(0).value<QModelIndex>().row(), 1);
        // An update in place leaves the number of rows alone, so no count is announced.
        QCOMPARE(counts.count(), 0);
        // Keys that are no role names stay out of an existing row...
        QVERIFY(!model.originalData(1).contains("extra"));
        // ...but a new row keeps every key it was added with.
        QVariantMap added = update;
        // Id 8 is not in the model yet, so the same map now takes the insert path and brings the
        // count to 4.
        added.insert("id", 8);
        model.addRow(added);
        QCOMPARE(model.originalData(model.findId("8")).value("extra").toString(), QString("not a role"));
        QCOMPARE(counts.count(), 1);
        QCOMPARE(counts.at(0).at(0).toInt(), 4);

        // An older row is skipped, and the newest time stamp still rises after a lowering write.
        model.setProperty("maxDtUtcLastUpdate", 0);
        listChanged.clear();
        model.addRow(row(9, 5, "old"));
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(model.originalData(0, "name").toString(), QString("r"));
        // Row 9 holds 10, so an add with 5 is refused and its name stays "r". The maximum, lowered
        // to 0 just before, still rises to 5: it follows the times offered, not only those
        // accepted.
        QCOMPARE(model.maxDtUtcLastUpdate(), qint64(5));
    }

    // When a fourth row exceeds the limit of 3, the row with the oldest dtUpdate goes, not the one
    // with the lowest id: id 1 with time 300 stays.
    void trimToLimit()
    {
        OriginalModel model;
        model.setModel(TestRecord::make(3));
        QCOMPARE(model.limit(), 3);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.addRow(row(1, 300));
        model.addRow(row(2, 100));
        model.addRow(row(3, 100));
        QSignalSpy counts(&model, &OriginalModel::rowCountChanged);
        model.addRow(row(4, 400));
        // The new row is inserted first and the surplus one removed after, so listeners see 4 and
        // then 3. For a moment the model holds one row more than its limit.
        QCOMPARE(counts.count(), 2);
        QCOMPARE(counts.at(0).at(0).toInt(), 4);
        QCOMPARE(counts.at(1).at(0).toInt(), 3);
        // Two rows share the smallest dtUpdate: the first in row order (id 3) goes.
        QCOMPARE(ids(model), (QList<qint64>{4, 2, 1}));
    }

    // Expected values are row numbers in the model built by the test: id 20 is row 0, id 12 is row
    // 1 and id 3 is row 2. -1 means not found.
    void searches_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("expected");
        QTest::newRow("id as number") << QStringList{"id"} << QVariantList{12} << 1;
        QTest::newRow("id as text") << QStringList{"id"} << QVariantList{"12"} << 1;
        QTest::newRow("absent id") << QStringList{"id"} << QVariantList{13} << -1;
        QTest::newRow("text field") << QStringList{"name"} << QVariantList{"b"} << 1;
        QTest::newRow("two fields, both match") << QStringList{"name", "note"} << QVariantList{"c", "x"} << 0;
        // "b" is in row 1 and "y" in row 2. All fields must match in the same row, so this finds
        // nothing.
        QTest::newRow("two fields, one differs")
            << QStringList{"name", "note"} << QVariantList{"b", "y"} << -1;
        // With no condition to fail, the first row matches. A list that is too short is an error
        // instead and gives -1, even though "c" alone would match row 0.
        QTest::newRow("empty lists answer the first row") << QStringList{} << QVariantList{} << 0;
        QTest::newRow("too few values") << QStringList{"name", "note"} << QVariantList{"c"} << -1;
    }

    void searches()
    {
        QFETCH(QStringList, roles);
        QFETCH(QVariantList, values);
        QFETCH(int, expected);
        OriginalModel model;
        model.setModel(TestRecord::make());
        model.addRow({{"id", 20}, {"name", "c"}, {"note", "x"}});
        model.addRow({{"id", 12}, {"name", "b"}, {"note", "x"}});
        model.addRow({{"id", 3}, {"name", "a"}, {"note", "y"}});
        // Rows with one field also go through the overload for a single role, which must agree
        // with the list form.
        if (roles.size() == 1 && values.size() == 1)
            QCOMPARE(model.checkValueByRole(roles.first(), values.first()), expected);
        QCOMPARE(model.checkValueByRole(roles, values), expected);

        OriginalModel empty;
        empty.setModel(TestRecord::make());
        // An empty model has no first row to return, so even empty lists give -1.
        QCOMPARE(empty.checkValueByRole(QStringList{}, QVariantList{}), -1);
        QCOMPARE(empty.checkValueByRole("id", 1), -1);
    }

    void lookupsAndUpdates()
    {
        OriginalModel model;
        model.setModel(TestRecord::make());
        model.addRow({{"id", 2}, {"name", "two"}, {"rst_id_user_locked", "0"}});
        model.addRow({{"id", 1}, {"name", "one"}});
        // Looks for the row whose name is "one" and returns its id. Without a match the result is
        // an invalid variant.
        QCOMPARE(model.originalData("name", "one", "id").toInt(), 1);
        QVERIFY(!model.originalData("name", "none", "id").isValid());
        // Row numbers outside the list, above or below, give an empty map or an invalid value.
        QVERIFY(model.originalData(5).isEmpty());
        QVERIFY(!model.originalData(-1, "name").isValid());
        QCOMPARE(model.rows().size(), 2);

        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
        // A text as first argument is an id, an int is a row number: "2" here and 0 in the next
        // call mean the same row.
        model.updateValue("2", "rst_id_user_locked", "1");
        QCOMPARE(model.originalData(0, "rst_id_user_locked").toString(), QString("1"));
        QCOMPARE(dataChanged.count(), 1);
        model.updateValue(0, "rst_id_user_locked", "1"); // same value: nothing
        QCOMPARE(dataChanged.count(), 1);
        // The value is written but no dataChanged goes out, so a view will not redraw until
        // something else announces the row, such as refresh() below.
        model.updateValue(1, "name", "uno", false); // no refresh asked
        QCOMPARE(model.originalData(1, "name").toString(), QString("uno"));
        QCOMPARE(dataChanged.count(), 1);
        // Neither id 77 nor row 5 exists, so these calls write nothing and signal nothing.
        model.updateValue("77", "name", "x");
        model.updateValue(5, "name", "x");
        QCOMPARE(dataChanged.count(), 1);
        model.refresh();
        QCOMPARE(dataChanged.count(), 2);
        // refresh() announces all rows in a single signal that ends at the last one, row 1 of two.
        QCOMPARE(dataChanged.last().at(1).value<QModelIndex>().row(), 1);

        OriginalModel empty;
        QSignalSpy emptyChanged(&empty, &QAbstractItemModel::dataChanged);
        // Without rows there is no valid range to announce, so nothing is sent.
        empty.refresh();
        QCOMPARE(emptyChanged.count(), 0);
    }

    void removals()
    {
        OriginalModel model;
        model.setModel(TestRecord::make());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int id : {1, 2, 3, 4})
            model.addRow(row(id, id));
        QSignalSpy counts(&model, &OriginalModel::rowCountChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        // delRow takes an id, removeRow a row number. An id that is not present changes nothing.
        model.delRow("9");
        QCOMPARE(model.rowCount(), 4);
        model.delRow("3");
        QCOMPARE(ids(model), (QList<qint64>{4, 2, 1}));
        QCOMPARE(removed.count(), 1);
        // delRow removes the row without emitting rowCountChanged, unlike removeRow below, so a
        // listener to that signal alone does not learn of it.
        QCOMPARE(counts.count(), 0);

        model.removeRow(7); // outside: nothing removed, count still announced
        QCOMPARE(removed.count(), 1);
        QCOMPARE(counts.count(), 1);
        QCOMPARE(counts.at(0).at(0).toInt(), 3);
        model.removeRow(0);
        QCOMPARE(ids(model), (QList<qint64>{2, 1}));
        QCOMPARE(counts.last().at(0).toInt(), 2);

        model.setDataAtLeastLoaded(true);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // Clearing drops the rows only. The newest time stays at 4, although the row it came from
        // was removed earlier, and the loaded flag stays set.
        QCOMPARE(model.maxDtUtcLastUpdate(), qint64(4));
        QVERIFY(model.dataAtLeastLoaded());
    }

    void flatListHasNoChildren()
    {
        OriginalModel model;
        model.setModel(TestRecord::make());
        model.addRow(row(1, 1));
        QCOMPARE(model.rowCount(), 1);
        // Given one of its own rows as parent the model must answer 0, or a view could take the
        // list for a tree.
        QCOMPARE(model.rowCount(model.index(0)), 0);
        QVERIFY(!static_cast<QAbstractItemModel&>(model).hasChildren(model.index(0)));
    }

    // The flag starts as false, so of the three writes only the change to true is announced.
    void dataAtLeastLoadedNotifiesOnChange()
    {
        OriginalModel model;
        QSignalSpy spy(&model, &OriginalModel::dataAtLeastLoadedChanged);
        model.setDataAtLeastLoaded(false);
        model.setDataAtLeastLoaded(true);
        model.setDataAtLeastLoaded(true);
        QCOMPARE(spy.count(), 1);
    }

    void dataAndSetDataFailures()
    {
        // Created before the model so that messages logged by the calls below are caught.
        LogCapture log;
        OriginalModel model;
        model.setModel(TestRecord::make());
        model.addRow(row(1, 1, "one"));
        QCOMPARE(model.roleIndex("nosuchfield"), int(Qt::UserRole));
        QVERIFY(!model.data(model.index(0), Qt::UserRole).isValid());
        const QStringList lines = log.linesContaining("Critical Error: role");
        QCOMPARE(lines.size(), 1);
        // The line is logged as critical, names the field asked for and lists the known roles,
        // which helps to find a mistyped field name.
        QVERIFY(lines.first().startsWith("critical"));
        QVERIFY2(lines.first().contains("nosuchfield") && lines.first().contains("not found in role list") &&
                     lines.first().contains("rst_id_user_locked"),
                 qPrintable(lines.first()));
        // Past the last role: invalid value, no write.
        QVERIFY(!model.data(model.index(0), Qt::UserRole + 11).isValid());
        // The record has ten roles, so UserRole + 11 is the first number past the last one.
        QVERIFY(!model.setData(model.index(0), 5, Qt::UserRole + 11));
        QVERIFY(!model.data(model.index(3), model.roleIndex("name")).isValid());

        // Without a data model nothing is written into existing rows; inserts still work.
        OriginalModel bare;
        bare.setRoleList({"id", "name"});
        bare.addRow(row(1, QVariant(), "first"));
        // With a record, an add without dtUpdate always updates. Here the name stays "first",
        // because there is no record to write through.
        bare.addRow(row(1, QVariant(), "second"));
        QCOMPARE(bare.rowCount(), 1);
        QCOMPARE(bare.originalData(0, "name").toString(), QString("first"));
    }

    // Mixes deletes, removals, updates and adds, then checks what must hold after any sequence:
    // never more rows than the limit, and ids in strictly falling order.
    void randomOperationsKeepTheModelSound()
    {
        OriginalModel model;
        model.setModel(TestRecord::make(50));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
        QRandomGenerator random(20261212);
        for (int step = 0; step < 1500; ++step)
        {
            // The upper bound is excluded, giving ids 1 to 119. That is more than the limit of 50,
            // so adds both hit existing rows and force trimming.
            const int id = random.bounded(1, 120);
            switch (random.bounded(6))
            {
            case 0:
                model.delRow(QString::number(id));
                break;
            case 1:
                // An empty model has no row number to choose from, so the step is skipped.
                if (model.rowCount())
                    model.removeRow(random.bounded(model.rowCount()));
                break;
            case 2:
                model.updateValue(QString::number(id), "name", QString::number(step));
                break;
            // Covers 3, 4 and 5, so about half of the steps are adds and the list tends to fill
            // up. The random times make some of them too old to be accepted.
            default:
                model.addRow(row(id, random.bounded(1, 100000), QString::number(step)));
                break;
            }
            QVERIFY(model.rowCount() <= 50);
        }
        const QList<qint64> order = ids(model);
        // A strict comparison also rules out duplicate ids. With fewer than two rows the loop does
        // not run.
        for (int i = 1; i < order.size(); ++i)
            QVERIFY(order.at(i - 1) > order.at(i));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOriginalModel)
#include "tst_originalModel.moc"

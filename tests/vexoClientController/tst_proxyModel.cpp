/*
 * Checks how a proxy sorts, filters and looks up the rows of a list model. Most tests attach a
 * proxy to one shared source of five devices, rebuilt before each run, and compare the visible ids
 * in proxy order, so a single list proves both the filter and the sort. Hard filters compare typed
 * fields and are joined by conditions and groups, while free text searches the fields that no hard
 * filter uses. Changes take effect at once unless they are made between beginPrepare() and
 * endPrepare(), which gather them into one pass. A seeded random run finally changes the source
 * under an active filter.
 */
#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"

#include "LogCapture.h"
#include "TestRecord.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest>

using Rows = QList<QVariantMap>;

namespace
{
// Counts the row-filter calls, so a test can see how often the proxy refilters.
class CountingProxy : public ProxyModel
{
public:
    // Mutable because the filter method that counts is const.
    mutable int filterCalls = 0;

protected:
    // Returns the base class's decision unchanged, so counting does not alter which rows are
    // visible.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        ++filterCalls;
        return ProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }
};

// Ids are read in proxy order, top row first, so a wrong sort fails a comparison just as a wrong
// filter does.
QList<qint64> proxyIds(const ProxyModel& proxy)
{
    QList<qint64> result;
    for (int r = 0; r < proxy.rowCount(); ++r)
        result.append(proxy.proxyData(r, "id").toLongLong());
    return result;
}

// A hard filter role as written in a table of cases.
struct Role
{
    QString role, operation;
    QVariant value;
    // The condition joins this role to the one after it, and the group names the set of roles it
    // is evaluated in.
    QString condition, group;
};
using Roles = QList<Role>;
using Groups = QList<QPair<QString, QString>>;
} // namespace
// Test data columns travel in QVariant, which needs these declarations, and they must stand
// outside the anonymous namespace. Groups is an alias because a macro argument cannot contain the
// comma of QPair<QString, QString>.
Q_DECLARE_METATYPE(Role)
Q_DECLARE_METATYPE(Roles)
Q_DECLARE_METATYPE(Groups)

class TestProxyModel : public QObject
{
    Q_OBJECT

    OriginalModel m_source;

    // The expected lists in the tests are worked out from these values, so a change here touches
    // many of them. "front" and "cam" are spread over names and notes on purpose, in both orders
    // and both cases, and the types and weights select different sets of rows.
    static Rows devices()
    {
        return {
            {{"id", 1},
             {"name", "Front door camera"},
             {"note", "porch"},
             {"rstIdDeviceType", 3},
             {"weight", 2.5}},
            {{"id", 2},
             {"name", "Back yard"},
             {"note", "front cam"},
             {"rstIdDeviceType", 1},
             {"weight", 10.0}},
            {{"id", 3}, {"name", "garage cam"}, {"note", "3 bays"}, {"rstIdDeviceType", 2}, {"weight", 9.0}},
            {{"id", 4}, {"name", "Cam front"}, {"note", ""}, {"rstIdDeviceType", 3}, {"weight", 0.5}},
            {{"id", 5}, {"name", "hall"}, {"note", "front"}, {"rstIdDeviceType", 5}, {"weight", 7.0}},
        };
    }

private slots:
    // Qt Test calls this before each test function and each data row, so a value changed by one
    // test does not reach the next.
    void init()
    {
        m_source.clear();
        m_source.setModel(TestRecord::make());
        for (const QVariantMap& row : devices())
            m_source.addRow(row);
    }

    void freshProxySortsByIdDescending()
    {
        OriginalModel source;
        source.setModel(TestRecord::make());
        // The ids are added out of order, so neither insertion order nor its reverse could pass
        // for a sorted result.
        for (int id : {3, 8, 5})
            source.addRow({{"id", id}, {"name", QString::number(id)}});
        ProxyModel proxy;
        // The tester is attached before the source model, so it also watches the change from an
        // empty proxy to a filled one.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setOriginalModel(&source);
        QCOMPARE(proxyIds(proxy), (QList<qint64>{8, 5, 3}));
        QCOMPARE(proxy.sortedRole(), QString("id"));

        QStringList events;
        connect(&proxy, &ProxyModel::sortStarted, [&] { events << "started"; });
        connect(&proxy, &ProxyModel::sortedRoleChanged,
                [&](const QString& role) { events << "role " + role; });
        connect(&proxy, &ProxyModel::sortFinished, [&] { events << "finished"; });
        // The role stays "id" and only the direction changes, so no role change may be announced.
        proxy.sortRows("id", Qt::AscendingOrder);
        QCOMPARE(proxyIds(proxy), (QList<qint64>{3, 5, 8}));
        QCOMPARE(events, (QStringList{"started", "finished"}));
        events.clear();
        // Here the role does change, and it must be announced before the sort starts.
        proxy.sortRows("name", Qt::DescendingOrder);
        QCOMPARE(events, (QStringList{"role name", "started", "finished"}));
        QCOMPARE(proxy.sortedRole(), QString("name"));
        // The model is a flat list: a row used as a parent has no children.
        QCOMPARE(proxy.rowCount(proxy.index(0, 0)), 0);
    }

    // The comparison follows the declared type of the field and not the look of the value. The
    // same texts "10" and "9" therefore sort one way in an integer field and the other way in a
    // text field.
    void typedSort_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QList<qint64>>("ascending");

        QTest::newRow("text ignores case")
            << "name"
            << Rows{{{"id", 1}, {"name", "b"}}, {{"id", 2}, {"name", "A"}}, {{"id", 3}, {"name", "c"}}}
            << QList<qint64>{2, 1, 3};
        // Ids 7 and 2 share a name, so the smaller id comes first. The tie-break turns round with
        // the sort direction, which gives 7, 2, 5 when descending.
        QTest::newRow("equal texts tie-break by id")
            << "name"
            << Rows{{{"id", 7}, {"name", "same"}}, {{"id", 2}, {"name", "same"}}, {{"id", 5}, {"name", "a"}}}
            << QList<qint64>{5, 2, 7};
        // Compared as texts, "10" and "100" would both precede "9" and give 1, 3, 2.
        QTest::newRow("integer field puts 10 after 9") << "rstIdDeviceType"
                                                       << Rows{{{"id", 1}, {"rstIdDeviceType", "10"}},
                                                               {{"id", 2}, {"rstIdDeviceType", "9"}},
                                                               {{"id", 3}, {"rstIdDeviceType", 100}}}
                                                       << QList<qint64>{2, 1, 3};
        // A text comparison would place 10.5 before 9.75 and swap ids 2 and 1.
        QTest::newRow("double field numerically")
            << "weight"
            << Rows{{{"id", 1}, {"weight", 10.5}}, {{"id", 2}, {"weight", 9.75}}, {{"id", 3}, {"weight", -1}}}
            << QList<qint64>{3, 2, 1};
        // "false" sorts before "true", and the two true rows then fall back to their ids.
        QTest::newRow("bool field as text") << "enabled"
                                            << Rows{{{"id", 1}, {"enabled", true}},
                                                    {{"id", 2}, {"enabled", false}},
                                                    {{"id", 3}, {"enabled", true}}}
                                            << QList<qint64>{2, 1, 3};
        QTest::newRow("text field holding numbers sorts as text")
            << "note" << Rows{{{"id", 1}, {"note", "10"}}, {{"id", 2}, {"note", "9"}}} << QList<qint64>{1, 2};
    }

    void typedSort()
    {
        QFETCH(QString, role);
        QFETCH(Rows, rows);
        QFETCH(QList<qint64>, ascending);
        OriginalModel source;
        source.setModel(TestRecord::make());
        for (const QVariantMap& row : rows)
            source.addRow(row);
        ProxyModel proxy;
        proxy.setOriginalModel(&source);
        proxy.sortRows(role, Qt::AscendingOrder);
        QCOMPARE(proxyIds(proxy), ascending);
        proxy.sortRows(role, Qt::DescendingOrder);
        // Descending order must be the exact mirror of ascending order, ties included, so the
        // table lists just one of them.
        QList<qint64> descending(ascending.crbegin(), ascending.crend());
        QCOMPARE(proxyIds(proxy), descending);
    }

    // The lists run from high ids to low because these tests leave the proxy's default sort in
    // place.
    void hardFilters_data()
    {
        QTest::addColumn<Groups>("groups"); // empty: keep the "default" group
        QTest::addColumn<Roles>("roles");
        QTest::addColumn<QList<qint64>>("visible");

        const QString def = "default";
        QTest::newRow("no filter") << Groups{} << Roles{} << QList<qint64>{5, 4, 3, 2, 1};
        QTest::newRow("= compares texts")
            << Groups{} << Roles{{"rstIdDeviceType", "=", 3, "and", def}} << QList<qint64>{4, 1};
        // The operand is the text "3" here and the number 3 in the row above; equality treats them
        // alike.
        QTest::newRow("!=") << Groups{} << Roles{{"rstIdDeviceType", "!=", "3", "and", def}}
                            << QList<qint64>{5, 3, 2};
        QTest::newRow("> on an integer field")
            << Groups{} << Roles{{"rstIdDeviceType", ">", 2, "and", def}} << QList<qint64>{5, 4, 1};
        QTest::newRow("<= on a double field")
            << Groups{} << Roles{{"weight", "<=", 2.5, "and", def}} << QList<qint64>{4, 1};
        // Type >= 2 keeps 1, 3, 4 and 5; weight < 8 then removes 3, which weighs 9.
        QTest::newRow("two roles joined by and")
            << Groups{} << Roles{{"rstIdDeviceType", ">=", 2, "and", def}, {"weight", "<", 8, "and", def}}
            << QList<qint64>{5, 4, 1};
        // The first role's "or" does the joining: id 2 has type 1, and ids 2 and 3 weigh more than
        // 8.5. The "and" of the last role has no next role to act on.
        QTest::newRow("two roles joined by or")
            << Groups{} << Roles{{"rstIdDeviceType", "=", 1, "or", def}, {"weight", ">", 8.5, "and", def}}
            << QList<qint64>{3, 2};
        // Group a keeps 2 and 3, group b keeps 1 and 4, and the "or" stored with a unites them.
        QTest::newRow("groups a or b")
            << Groups{{"a", "or"}, {"b", "and"}}
            << Roles{{"weight", ">", 8, "and", "a"}, {"rstIdDeviceType", "=", 3, "and", "b"}}
            << QList<qint64>{4, 3, 2, 1};
        // Group a keeps 1, 2, 3 and 5 and group b keeps 1 and 4, so only id 1 is in both.
        QTest::newRow("groups a and b")
            << Groups{{"a", "and"}, {"b", "and"}}
            << Roles{{"weight", ">", 1, "and", "a"}, {"rstIdDeviceType", "=", 3, "and", "b"}}
            << QList<qint64>{1};
        // If an empty group counted as false, the "and" would hide every row.
        QTest::newRow("group without roles counts as true")
            << Groups{{"a", "and"}, {"empty", "and"}} << Roles{{"weight", ">", 8, "and", "a"}}
            << QList<qint64>{3, 2};
        // Each device weighs more than 0, so it is the unknown group and not the comparison that
        // hides the rows.
        QTest::newRow("role in a missing group rejects all")
            << Groups{} << Roles{{"weight", ">", 0, "and", "other"}} << QList<qint64>{};
    }

    void hardFilters()
    {
        QFETCH(Groups, groups);
        QFETCH(Roles, roles);
        QFETCH(QList<qint64>, visible);
        ProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setOriginalModel(&m_source);
        // An empty list of groups leaves the built-in "default" group alone; otherwise it is
        // cleared first, so that only the groups of the table take part.
        if (!groups.isEmpty())
        {
            proxy.clearHardFilterGroup();
            for (const auto& group : groups)
                proxy.appendHardFilterGroup(group.first, group.second);
        }
        // Roles are added in prepare mode, so no half-built set of roles is ever applied to the
        // rows.
        proxy.beginPrepare();
        for (const Role& role : roles)
            proxy.appendHardFilterRole(role.role, role.operation, role.value, role.condition, role.group);
        proxy.endPrepare();
        QCOMPARE(proxyIds(proxy), visible);
    }

    // The role is added outside prepare mode and so filters immediately. One pass over five rows
    // gives five warnings, one for each row.
    void missingGroupWarnsPerRow()
    {
        LogCapture log;
        ProxyModel proxy;
        proxy.setOriginalModel(&m_source);
        proxy.appendHardFilterRole("weight", ">", 0, "and", "other");
        QCOMPARE(proxy.rowCount(), 0);
        QCOMPARE(log.linesContaining("_group_filter_exp doesn't contain value for key='other'").size(), 5);
    }

    void invalidOperationIsLogged()
    {
        LogCapture log;
        ProxyModel proxy;
        proxy.setOriginalModel(&m_source);
        // The bad role keeps the result of the role before it (type 3: ids 4 and 1).
        proxy.appendHardFilterRole("rstIdDeviceType", "=", 3, "and");
        proxy.appendHardFilterRole("weight", "~", 1, "and");
        QCOMPARE(proxyIds(proxy), (QList<qint64>{4, 1}));
        const QStringList lines = log.linesContaining("description: Invalid expression operation '~'.");
        // Unlike the test for a missing group, this one fixes no number of lines, only that the
        // error is there, is critical and names the method.
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().startsWith("critical"));
        QVERIFY(lines.first().contains("::ProxyModel::filterAcceptsRow"));
    }

    void hardFilterRoleLeavesFreeText()
    {
        ProxyModel proxy;
        proxy.setOriginalModel(&m_source);
        proxy.setFilterPattern("3");
        // "3" is found in row 3's note and in the type field of rows 1 and 4.
        QCOMPARE(proxyIds(proxy), (QList<qint64>{4, 3, 1}));
        // The search for "3" now finds only the note "3 bays" of row 3, and that row has type 2,
        // so the two filters have no row in common.
        proxy.appendHardFilterRole("rstIdDeviceType", "=", 3);
        // Type 3 rows only, and the type field is no longer searched.
        QCOMPARE(proxyIds(proxy), (QList<qint64>{}));
        // An empty pattern switches off the text search alone; the hard filter still holds.
        proxy.setFilterPattern("");
        QCOMPARE(proxyIds(proxy), (QList<qint64>{4, 1}));
        proxy.setFilterPattern("3");
        // With the role gone its field is searched again, which brings back rows 4 and 1.
        proxy.removeHardFilterRole("rstIdDeviceType");
        QCOMPARE(proxyIds(proxy), (QList<qint64>{4, 3, 1}));

        // A role's condition joins it to the next role.
        proxy.setHardFilterRole("rstIdDeviceType", "=", 3);
        // Without an explicit condition the two roles are joined by "and", and no row has type 3
        // and type 5 at once.
        proxy.appendHardFilterRole("rstIdDeviceType", "=", 5);
        // The pattern "3" set earlier is still active and would hide rows for a second reason, so
        // it is cleared before the check.
        proxy.setFilterPattern("");
        QCOMPARE(proxyIds(proxy), (QList<qint64>{}));
        proxy.setHardFilterRole("rstIdDeviceType", "=", 3, "or");
        proxy.appendHardFilterRole("rstIdDeviceType", "=", 5, "or");
        proxy.setFilterPattern("");
        QCOMPARE(proxyIds(proxy), (QList<qint64>{5, 4, 1}));
        // Given a value, the call removes the role that compares with 5 and keeps the one for the
        // same field that compares with 3.
        proxy.removeHardFilterRole("rstIdDeviceType", "5");
        QCOMPARE(proxyIds(proxy), (QList<qint64>{4, 1}));
        proxy.clearHardFilter();
        QCOMPARE(proxy.rowCount(), 5);
    }

    void freeText_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<qint64>>("visible");
        // Row 4 has both words in its name, row 2 in its note, and row 1 as "Front" and the start
        // of "camera".
        QTest::newRow("two words in one field, any order") << true << "cam front" << QList<qint64>{4, 2, 1};
        // Row 2 has "yard" in its name and "front" in its note; a match must find all the words in
        // one field.
        QTest::newRow("words split over two fields do not match") << true << "yard front" << QList<qint64>{};
        QTest::newRow("case-insensitive single word") << true << "GARAGE" << QList<qint64>{3};
        // Only "Cam front" holds the words in this order; the note "front cam" does not count.
        QTest::newRow("plain pattern needs the words side by side")
            << false << "cam front" << QList<qint64>{4};
        QTest::newRow("plain pattern, one word") << false << "front" << QList<qint64>{5, 4, 2, 1};
        // The anchors must work as a regular expression: the whole field has to be "hall".
        QTest::newRow("regular expression text is kept") << true << "^hall$" << QList<qint64>{5};
    }

    void freeText()
    {
        QFETCH(bool, extended);
        QFETCH(QString, pattern);
        QFETCH(QList<qint64>, visible);
        ProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setOriginalModel(&m_source);
        proxy.setExtendedSearch(extended);
        // Created after setExtendedSearch(), so that a refilter caused by that call is not
        // counted.
        QSignalSpy finished(&proxy, &ProxyModel::filterFinished);
        proxy.setFilterPattern(pattern);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(proxyIds(proxy), visible);
        QCOMPARE(proxy.getFilterRowCount(), visible.size());
        // Repeating a pattern refilters only when it was rebuilt from several words.
        proxy.setFilterPattern(pattern);
        // With extended search "cam front" finishes twice, while "GARAGE" finishes once, as does
        // "cam front" without it.
        QCOMPARE(finished.count(), (extended && pattern.contains(' ')) ? 2 : 1);
    }

    // A new proxy already has an empty pattern, so setting it again triggers no refilter.
    void emptyPatternAndFields()
    {
        ProxyModel proxy;
        proxy.setOriginalModel(&m_source);
        QSignalSpy finished(&proxy, &ProxyModel::filterFinished);
        proxy.setFilterPattern("");
        QCOMPARE(finished.count(), 0);
        QCOMPARE(proxy.rowCount(), 5);
        // With no fields to search, even the empty pattern matches nothing and all rows vanish.
        proxy.setFilterFields({});
        QCOMPARE(proxy.rowCount(), 0);
        // An unknown field name is skipped, and "name" alone is enough for the empty pattern to
        // match each row.
        proxy.setFilterFields({"absent", "name"});
        QCOMPARE(proxy.rowCount(), 5);
    }

    void prepareModeRefiltersOnce()
    {
        CountingProxy proxy;
        proxy.setOriginalModel(&m_source);
        QSignalSpy prepare(&proxy, &ProxyModel::isPrepareModeChanged);
        // Attaching the source may already have filtered rows, so the counter starts again from
        // here.
        proxy.filterCalls = 0;
        proxy.beginPrepare();
        proxy.appendHardFilterRole("rstIdDeviceType", ">", 1);
        proxy.appendHardFilterRole("weight", ">", 1);
        proxy.appendHardFilterRole("name", "!=", "hall");
        proxy.setExtendedSearch(false);
        // A change in the source must wait as well, not just changes to the filter itself.
        m_source.updateValue(0, "note", "changed");
        QCOMPARE(proxy.filterCalls, 0);
        proxy.endPrepare();
        QCOMPARE(proxy.filterCalls, 5); // one pass over the five rows
        // Type > 1 drops id 2, weight > 1 drops id 4, and the name test drops id 5.
        QCOMPARE(proxyIds(proxy), (QList<qint64>{3, 1}));
        // One signal for entering prepare mode and one for leaving it; the last one carries false.
        QCOMPARE(prepare.count(), 2);
        QCOMPARE(prepare.at(1).at(0).toBool(), false);

        // Outside prepare mode a source change refilters at once.
        m_source.updateValue(m_source.findId("4"), "weight", 3.0);
        // Weight 0.5 had kept id 4 out; at 3.0 it passes all three roles and appears without a
        // further call.
        QCOMPARE(proxyIds(proxy), (QList<qint64>{4, 3, 1}));
    }

    void lookups()
    {
        ProxyModel proxy;
        QCOMPARE(proxy.checkValueByRole("id", 1), -1); // no list model yet
        proxy.setOriginalModel(&m_source);
        // In ascending order the proxy row is the id minus one, so "hall" with id 5 is found in
        // row 4.
        proxy.sortRows("id", Qt::AscendingOrder);
        QCOMPARE(proxy.checkValueByRole("name", "hall"), 4);
        // Both values must match in the same row: type 3 fits ids 1 and 4, and weight 0.5 leaves
        // id 4.
        QCOMPARE(proxy.checkValueByRole(QStringList{"rstIdDeviceType", "weight"}, QVariantList{3, 0.5}), 3);
        // With no conditions to fail, the first row is the match.
        QCOMPARE(proxy.checkValueByRole(QStringList{}, QVariantList{}), 0);
        QCOMPARE(proxy.proxyData("name", "hall", "id").toInt(), 5);
        // Row 9 is past the end of five rows; an invalid QVariant is the answer, as it is for a
        // value that is not found.
        QVERIFY(!proxy.proxyData(9, "name").isValid());
        QVERIFY(!proxy.proxyData("name", "nobody", "id").isValid());
    }

    // Applies 600 random changes while both models are watched for inconsistent signals, indexes
    // and row counts. The fixed seed repeats the same sequence on each run, so a failure can be
    // reproduced.
    void soundWhileTheSourceChanges()
    {
        OriginalModel source;
        source.setModel(TestRecord::make(40));
        ProxyModel proxy;
        QAbstractItemModelTester sourceTester(&source,
                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setOriginalModel(&source);
        proxy.appendHardFilterRole("rstIdDeviceType", "!=", 2);
        proxy.setFilterPattern("o");
        QRandomGenerator random(99);
        for (int step = 0; step < 600; ++step)
        {
            // The upper bound is exclusive, giving ids from 1 to 79. Many calls therefore meet an
            // id that is absent or already there, and these cases are wanted.
            const int id = random.bounded(1, 80);
            switch (random.bounded(5))
            {
            case 0:
                source.delRow(QString::number(id));
                break;
            case 1:
                // "foo" contains the searched letter and "bar" does not, so an update can move a
                // row into or out of view. "row" and "cell" do the same when rows are added.
                source.updateValue(QString::number(id), "name", step % 2 ? "foo" : "bar");
                break;
            default:
                // Three of the five random cases end here, so additions outnumber deletions and
                // the model does not run empty. Types range from 1 to 3, and the hard filter hides
                // type 2.
                source.addRow({{"id", id},
                               {"dtUpdate", random.bounded(1, 1000)},
                               {"name", step % 3 ? "row" : "cell"},
                               {"rstIdDeviceType", random.bounded(1, 4)}});
                break;
            }
            // An occasional sort in the middle of the changes makes the proxy rebuild its order
            // while rows come and go.
            if (step % 50 == 0)
                proxy.sortRows();
        }
        proxy.sortRows("name", Qt::AscendingOrder);
        // The testers watch the structure; this loop adds that each visible row still satisfies
        // both filters after all the changes.
        for (int r = 0; r < proxy.rowCount(); ++r)
        {
            QVERIFY(proxy.proxyData(r, "rstIdDeviceType").toInt() != 2);
            QVERIFY(proxy.proxyData(r, "name").toString().contains('o'));
        }
    }
};

QTEST_GUILESS_MAIN(TestProxyModel)
#include "tst_proxyModel.moc"

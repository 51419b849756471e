// Prints how long the client's list model and proxy take for 10,000 rows:
// inserting in random id order, in-place updates, free-text and hard
// filtering, and sorting by text, integer and double fields.
#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"
#include "vexoModel/model/ModelBase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

namespace
{
// Fills two list models with the same generated rows, one watched by a proxy and one bare, and
// times each operation on them through run, which calls the work and only then asks for the row
// count. The measurements build on one another: the proxy's filters and sorts need the rows from
// the first insert run, and the in-place updates need the ids already in the bare model. Filters
// are therefore taken off again before the sorts start.
class BenchRecord : public VexoModel::ModelBase
{
public:
    BenchRecord() : VexoModel::ModelBase("benchRecord")
    {
        add("name", SqlFldType::Varchar);
        add("rstIdDeviceType", SqlFldType::Integer);
        add("weight", SqlFldType::Double);
    }

private:
    void add(const QString& column, SqlFldType type)
    {
        addField(column,
                 FieldDescr(FieldProprties::Plain, QString(), QString()).setSimpleSqlDescr(type, false, {}));
    }
};

// makeRow picks from these with bounded(10), which gives 0 to 9, so the array must keep at least
// ten entries.
const char* const kWords[] = {"front", "door", "camera", "yard",   "garage",
                              "hall",  "gate", "roof",   "street", "lobby"};

QVariantMap makeRow(int id, QRandomGenerator& random)
{
    // The two-string arg fills %1 and %2 in one pass and the second arg fills %3, giving for
    // example "garage door 512".
    const QString name = QString("%1 %2 %3")
                             .arg(kWords[random.bounded(10)], kWords[random.bounded(10)])
                             .arg(random.bounded(1000));
    // The upper bound of bounded is exclusive, so the type runs from 1 to 7: "= 3" fits about one
    // row in seven, "> 4" fits 5, 6 and 7. The weight lies in 0 to 100, so "< 10" fits about one
    // row in ten.
    return {{"id", id},
            {"dtUpdate", qint64(1700000000000) + random.bounded(1000000)},
            {"name", name},
            {"rstIdDeviceType", random.bounded(1, 8)},
            {"weight", random.generateDouble() * 100}};
}

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Times the work, then prints one table line with the rows left visible.
void run(const char* what, int rows, const std::function<void()>& work, const std::function<int()>& visible)
{
    // The count is asked for after the clock has been read, so its cost stays out of the printed
    // time.
    const double ms = timeMs(work);
    std::printf("| %-48s | %6d | %10.1f | %7d |\n", what, rows, ms, visible());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = 10000;
    // Both generators have fixed seeds, so repeated runs of one build work on the same rows in the
    // same order.
    QRandomGenerator random(12345);
    std::vector<int> ids(count);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    QList<QVariantMap> rows;
    for (int id : ids)
        rows.append(makeRow(id, random));

    auto record = QSharedPointer<VexoModel::ModelBase>(new BenchRecord);
    OriginalModel model;
    model.setModel(record);
    ProxyModel proxy;
    // Attached while the model is still empty, so the first insert run includes what the proxy
    // does for each arriving row.
    proxy.setOriginalModel(&model);

    std::printf("| %-48s | %6s | %10s | %7s |\n", "operation", "rows", "time, ms", "visible");
    std::printf("|%s|%s|%s|%s|\n", "--------------------------------------------------", "--------",
                "------------", "---------");
    run(
        "addRow, random id order, proxy attached", count,
        [&]
        {
            for (const QVariantMap& row : rows)
                model.addRow(row);
        },
        [&] { return proxy.rowCount(); });

    // Takes the same rows in the same order without a proxy; the gap between the two insert times
    // is the proxy's share.
    OriginalModel bare;
    bare.setModel(record);
    run(
        "addRow, random id order, no proxy", count,
        [&]
        {
            for (const QVariantMap& row : rows)
                bare.addRow(row);
        },
        [&] { return bare.rowCount(); });

    run(
        "addRow of 1,000 known ids (in place)", count,
        [&]
        {
            for (int i = 0; i < 1000; ++i)
            {
                // A copy is changed, so the list keeps its values. The id is already in the model,
                // so the row count should stay at 10,000; the rows column shows that table size,
                // while the time covers 1,000 calls.
                QVariantMap row = rows.at(i);
                row["dtUpdate"] = row["dtUpdate"].toLongLong() + 1;
                bare.addRow(row);
            }
        },
        [&] { return bare.rowCount(); });

    run(
        "setFilterPattern one word", count, [&] { proxy.setFilterPattern("garage"); },
        [&] { return proxy.rowCount(); });
    // No entry of kWords is "cam", so that part can match only inside "camera".
    run(
        "setFilterPattern two words", count, [&] { proxy.setFilterPattern("cam front"); },
        [&] { return proxy.rowCount(); });
    // The text filter goes before the hard filters start, so their visible counts depend on the
    // hard rules alone.
    run(
        "setFilterPattern cleared", count, [&] { proxy.setFilterPattern(""); },
        [&] { return proxy.rowCount(); });
    run(
        "hard filter rstIdDeviceType = 3", count, [&] { proxy.setHardFilterRole("rstIdDeviceType", "=", 3); },
        [&] { return proxy.rowCount(); });
    run(
        "hard filter groups (type > 4) or (weight < 10)", count,
        [&]
        {
            proxy.beginPrepare();
            // The rule "= 3" from the previous measurement has to go first. Each group is then
            // added before the rule that names it, and the timing covers the whole sequence.
            proxy.clearHardFilter();
            proxy.clearHardFilterGroup();
            proxy.appendHardFilterGroup("a", "or");
            proxy.appendHardFilterGroup("b", "and");
            proxy.appendHardFilterRole("rstIdDeviceType", ">", 4, "and", "a");
            proxy.appendHardFilterRole("weight", "<", 10, "and", "b");
            proxy.endPrepare();
        },
        [&] { return proxy.rowCount(); });
    // Untimed: leaves one group without rules, so that the sorts below work on the full set of
    // rows.
    proxy.beginPrepare();
    proxy.clearHardFilter();
    proxy.clearHardFilterGroup();
    proxy.appendHardFilterGroup("default", "and");
    proxy.endPrepare();

    run(
        "sortRows name (text, case-insensitive)", count, [&] { proxy.sortRows("name", Qt::AscendingOrder); },
        [&] { return proxy.rowCount(); });
    // Seven values over 10,000 rows leave about 1,400 rows with the same key, so this run is
    // mostly about resolving ties.
    run(
        "sortRows rstIdDeviceType (integer, id ties)", count,
        [&] { proxy.sortRows("rstIdDeviceType", Qt::DescendingOrder); }, [&] { return proxy.rowCount(); });
    run(
        "sortRows weight (double)", count, [&] { proxy.sortRows("weight", Qt::AscendingOrder); },
        [&] { return proxy.rowCount(); });
    run(
        "sortRows id", count, [&] { proxy.sortRows("id", Qt::DescendingOrder); },
        [&] { return proxy.rowCount(); });
    return 0;
}

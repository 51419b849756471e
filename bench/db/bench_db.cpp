// Prints how long the DAO takes for the media server's common work on the
// archive table: inserts in one transaction, reads by id, filtered lists and
// updates, on SQLite and, when PGHOST is set, on PostgreSQL. Then the server's
// mix: row writes (one insert and one update, each its own commit, as the
// recording handler writes them) on one connection while four other
// connections, each in a thread of its own, list rows as client requests do;
// the same writes alone beside them give the ratio that the readers cost.
#include "TestAppFolder.h"
#include "TestPgDatabase.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ArchiveModel.h"
#include "vexoModel/model/DeviceModel.h"
#include "vexoModel/model/DeviceTypeModel.h"
#include "vexoModel/model/ModelTableCreator.h"
#include "vexoModel/model/UserGroupModel.h"
#include "vexoModel/model/UserModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>

using VexoCore::DBSimple;
using VexoModel::DAO;
using VexoModel::SpModel;
using namespace VexoModelDesktopMedia;

namespace
{
// Runs one fixed sequence per backend: create the tables, insert, read, list and update, then time
// row writes first alone and then beside reader threads. A single archive model serves as the
// DAO's row buffer, both for values to write and for rows read back, so each insert first resets
// it. The ids collected while inserting drive the later reads and updates. The reader threads
// share only flags, counters and the constant query arguments with the writer, and an atomic flag
// ends them.
const int Rows = 2000;

void row(const char* backend, const char* work, int count, qint64 nsecs)
{
    // Nanoseconds become total milliseconds and microseconds per operation: 2,000 operations in
    // 500,000,000 ns print 500.0 and 250.0. A count of 0 divides by 1 instead.
    std::printf("| %-10s | %-38s | %6d | %9.1f | %9.1f |\n", backend, work, count, nsecs / 1e6,
                nsecs / 1e3 / qMax(1, count));
}

qint64 timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed();
}

void run(const char* backend, const TestAppFolder& app)
{
    // The backend is not passed here: the argument of run is only a label, and the settings
    // prepared by main must already select the database.
    auto db = DBSimple::initSpDB("BENCH", app.dataDir(), false);
    QVector<SpModel> models{SpModel(new UserGroupModel()), SpModel(new UserModel()),
                            SpModel(new DeviceTypeModel()), SpModel(new DeviceModel()),
                            SpModel(new ArchiveModel())};
    row(backend, "create and seed 5 tables", 5,
        timed([&] { VexoModel::ModelTableCreator().checkTables(models, db.data(), false); }));

    SpModel archive(new ArchiveModel());
    DAO dao(archive, db.data());
    QVector<qint64> ids;
    row(backend, "insert (one transaction)", Rows,
        timed(
            [&]
            {
                // One commit is spread over all 2,000 rows here, unlike in rowWrites below, where
                // each statement pays for its own.
                db->startTransaction();
                for (int i = 0; i < Rows; ++i)
                {
                    archive->populateDefault();
                    // Devices 2 and 3 alternate, so a filter on device 2 finds every second row;
                    // the start times below lie one second apart.
                    archive->setValue("rstIDDevice", 2 + i % 2);
                    archive->setValue("rstIdOwner", 2);
                    archive->setValue("dtStart", 1700000000000LL + i * 1000LL);
                    archive->setValue("filePath", QString("/archive/%1.mp4").arg(i));
                    dao.insert();
                    // The id is read from the model right after the insert, before the next pass
                    // resets it.
                    ids << archive->idValue().toLongLong();
                }
                db->commitTransaction();
            }));
    row(backend, "getByID", Rows,
        timed(
            [&]
            {
                for (qint64 id : ids)
                    dao.getByStrictID(id);
            }));
    // The time bound equals the start of row 1000 and is exclusive, so rows 1001 to 1999 pass; of
    // these the even ones, 1002 to 1998, belong to device 2. That makes 499 matches, well above
    // the limit of 100, so each list is cut to exactly 100 rows.
    const QJsonArray where = QJsonDocument::fromJson(R"([{"condition": "and", "expressions": [
        {"role": "dtStart", "operation": ">", "value": 1700001000000, "condition": "and"},
        {"role": "rstIDDevice", "operation": "=", "value": 2, "condition": "and"}]}])")
                                 .array();
    const QJsonObject order{{"dtStart", "DESC"}};
    int listed = 0;
    row(backend, "entriesList, filter + order, 100 rows", 200,
        timed(
            [&]
            {
                for (int i = 0; i < 200; ++i)
                {
                    QSqlQuery query(db->sqlDb());
                    dao.entriesList(&query, {}, order, 100, where, QString());
                    // Fetching the rows and filling the model is part of the measured time, not
                    // just running the query.
                    while (query.next())
                    {
                        archive->populateFieldsList(query, false);
                        ++listed;
                    }
                }
            }));
    row(backend, "updateByParams (autocommit)", 500,
        timed(
            [&]
            {
                // Uses the first 500 collected ids, so Rows must not drop below 500.
                for (int i = 0; i < 500; ++i)
                    dao.updateByParams("id", {{"id", ids[i]}, {"final", true}, {"duration", i}});
            }));
    // 200 lists of 100 rows must give 20,000; another total means that the filter, the limit or
    // the inserted data no longer fit together.
    if (listed != 200 * 100)
        std::printf("unexpected row count %d\n", listed);

    // A recording's row writes: its start inserted, its end updated, each
    // its own commit.
    auto rowWrites = [&](int count, int first)
    {
        for (int i = 0; i < count; ++i)
        {
            archive->populateDefault();
            archive->setValue("rstIDDevice", 2 + i % 2);
            archive->setValue("rstIdOwner", 2);
            // The caller's first keeps the two batches apart: 0 to 299 and 300 to 599. These times
            // are later than those of the bulk rows, so rows for device 2 pass the readers' filter
            // and come first in their descending order.
            archive->setValue("dtStart", 1800000000000LL + (first + i) * 1000LL);
            archive->setValue("filePath", QString("/archive/w%1.mp4").arg(first + i));
            dao.insert();
            dao.updateByParams("id", {{"id", archive->idValue()}, {"final", true}, {"duration", i}});
        }
    };
    const int writes = 300;
    // The baseline has to be taken before any reader starts.
    const qint64 alone = timed([&] { rowWrites(writes, 0); });
    row(backend, "row writes, alone (insert + update)", writes, alone);
    std::atomic<bool> writing{true};
    std::atomic<int> lists{0};
    std::atomic<int> failures{0};
    QVector<QThread*> readers;
    // The index is captured by value because the threads start only after this loop has ended,
    // when a reference to it would dangle.
    for (int r = 0; r < 4; ++r)
        readers << QThread::create(
            [&, r]
            {
                // A Qt SQL connection belongs to the thread that opened it, so each reader opens
                // one here under its own name. It also needs its own model, since reading rows
                // overwrites the model's fields.
                auto own = DBSimple::initSpDB(QString("BENCH_READER_%1").arg(r), app.dataDir(), false);
                SpModel model(new ArchiveModel());
                DAO reader(model, own.data());
                while (writing.load())
                {
                    try
                    {
                        QSqlQuery query(own->sqlDb());
                        reader.entriesList(&query, {}, order, 100, where, QString());
                        while (query.next())
                            model->populateFieldsList(query, false);
                        // Counts a list only once all its rows have been read.
                        ++lists;
                    }
                    catch (const std::exception&)
                    {
                        // A failed list is counted and the reader goes on; an exception leaving
                        // the thread function would end the program.
                        ++failures;
                    }
                }
            });
    for (QThread* reader : readers)
        reader->start();
    const qint64 mixed = timed([&] { rowWrites(writes, writes); });
    // Must come before the waits: the readers loop until they see it, and wait would otherwise
    // never return.
    writing = false;
    for (QThread* reader : readers)
    {
        // A QThread must have finished before it is deleted, and the threads use locals of this
        // function by reference.
        reader->wait();
        delete reader;
    }
    row(backend, "row writes, 4 connections listing", writes, mixed);
    // The per-operation figure is elapsed time over the lists of all four readers together: 300
    // lists in 600 ms print 2000 us, although each then took about 8000 us.
    row(backend, "lists meanwhile (4 connections)", lists.load(), mixed);
    // Both batches have the same number of writes, so 2.00 means that the readers doubled the
    // writing time.
    std::printf("| %-10s | %-38s | %6d | ratio of the writes, listing / alone: %.2f\n", backend,
                "list failures meanwhile", failures.load(), double(mixed) / qMax<qint64>(1, alone));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VexoModel::ModelBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
    VexoModel::ModelFactory::registerFactory("userGroup", new UserGroupModel::Factory());
    VexoModel::ModelFactory::registerFactory("users", new UserModel::Factory());
    VexoModel::ModelFactory::registerFactory("deviceType", new DeviceTypeModel::Factory());
    VexoModel::ModelFactory::registerFactory("device", new DeviceModel::Factory());
    VexoModel::ModelFactory::registerFactory("archive", new ArchiveModel::Factory());

    std::printf(
        "| backend    | work                                   |  count |  total ms |  per op us |\n");
    std::printf("|------------|----------------------------------------|--------|-----------|-----------|\n");
    {
        TestAppFolder folder;
        folder.settings()->setValue("server/isFirstRun", true);
        folder.useSqlite();
        run("SQLite", folder);
    }
    if (TestPgDatabase::available())
    {
        // Declared before the folder and so destroyed after it.
        TestPgDatabase pg;
        TestAppFolder folder;
        folder.settings()->setValue("server/isFirstRun", true);
        if (pg.isCreated())
        {
            // Has to precede run, which opens its connections from the settings.
            pg.applyToSettings();
            run("PostgreSQL", folder);
        }
        else
        {
            std::printf("PostgreSQL not reachable: %s\n", qPrintable(pg.errorText()));
        }
    }
    return 0;
}

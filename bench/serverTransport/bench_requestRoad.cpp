// Request road benchmark over a real loopback socket against the test
// harness (SQLite): (1) connect, sign in and one list request per connection;
// (2) list requests per second on one signed-in connection over a 1,000-row
// table, with rows per second, once with the "main" log written to a daily
// file at info level as the server writes it and once with logging off,
// alternated, and the CPU time of a request (server and client, this
// process) in both as a ratio, beside the in-process reference of the same
// list: the same query through the DAO, the same rows and the answer's
// wire text built in this process with no socket, measured in the same
// rounds; the wire's rate over the in-process rate is the ratio shown;
// (3) the log text of one 1,000-row answer against Qt writing the answer's
// compact JSON text. Prints tables.
// Usage: bench_requestRoad [connections, default 200] [list requests, default 200]
#include "BenchMeasure.h"
#include "ServerHarness.h"

#include "vexoCore/LogFileRetention.h"
#include "vexoCore/SecretMask.h"
#include "vexoCore/serverNetwork/WireFrame.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/DeviceTypeModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>
#include <vector>

using VexoCore::DTO;

namespace
{
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * v.size()))];
}

// The "main" logger as the server makes it, without the console: a daily
// file in the folder, the server's line pattern.
std::shared_ptr<spdlog::logger> fileLogger(const QString& folder)
{
    auto logger = std::make_shared<spdlog::logger>(
        "main", VexoCore::LogFileRetention::dailySink(folder + "/bench.txt",
                                                      VexoCore::LogFileRetention::DefaultMaxFiles));
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%o] [%H:%M:%S:%e.%f %z] [thread %t] [%n] [%L] %v.", spdlog::pattern_time_type::local, "\r\n"));
    spdlog::drop("main");
    spdlog::register_logger(logger);
    return logger;
}

// The list request's work without the wire: the same DAO query of the
// table, each row through the model into the answer, and the answer's wire
// text, as the controller and the transport make them.
qint64 listInProcess(VexoCore::DBSimple* db, const DTO& request)
{
    const VexoCore::SharedPointerEx<VexoModel::ModelBase> model(new VexoModelDesktopMedia::DeviceTypeModel());
    VexoModel::DAO dao(model, db);
    const QJsonObject order = request.value("order").toObject();
    dao.checkJsonOrder(order);
    dao.checkJsonWhere(QJsonArray());
    QSqlQuery query(db->sqlDb());
    dao.entriesList(&query, QStringList(), order, model->limit(), QJsonArray(), QString());
    QJsonArray entries;
    while (query.next())
    {
        model->populateFieldsList(query, false);
        DTO row;
        model->appendFieldListToDto(row, false);
        entries.append(QJsonObject(row));
    }
    DTO answer{{"entries", entries}};
    answer.insert("requestParams", QJsonObject(request));
    answer.insert("RES", true);
    answer.insert("FN", "deviceType_saGetList");
    return VexoCore::WireFrame::arrayText(answer).size() > 0 ? entries.size() : 0;
}

// Mean microseconds of one call of f over n calls.
template <typename F> double microsPerCall(int n, F f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        f();
    return t.nsecsElapsed() / 1e3 / n;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int connections = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int requests = argc > 2 ? std::max(1, atoi(argv[2])) : 200;

    ServerHarness harness;
    QString why;
    if (!harness.start(&why))
    {
        std::fprintf(stderr, "harness failed: %s\n", qPrintable(why));
        return 1;
    }
    spdlog::drop("main"); // (1) runs without a log: no text is built

    harness.db()->startTransaction();
    for (int i = 0; i < 1000; ++i)
        harness.db()->execUpdate(
            "INSERT INTO deviceType (code, name, dtInsert, dtUpdate) VALUES (:c, :n, 0, 0)",
            {{":c", 1000 + i}, {":n", QString("bench type %1").arg(i)}});
    harness.db()->commitTransaction();

    std::printf("Request road over loopback (SQLite)\n");
    std::printf("%-44s | %10s | %12s | %10s | %10s\n", "case", "count", "per second", "p50 ms", "p99 ms");
    std::printf("---------------------------------------------+------------+--------------+------------+-----"
                "------\n");

    // (1) sign-in plus one list request, each on a new connection.
    std::vector<double> each;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < connections; ++i)
    {
        QElapsedTimer t;
        t.start();
        WireTestClient client;
        if (!harness.signIn(client))
            return 2;
        client.send(DTO{{"FN", "users_trGetList"}});
        if (!client.waitForFn("users_saGetList"))
            return 3;
        each.push_back(t.nsecsElapsed() / 1e6);
    }
    double seconds = total.nsecsElapsed() / 1e9;
    std::printf("%-44s | %10d | %12.1f | %10.2f | %10.2f\n", "sign-in + one list request per connection",
                connections, connections / seconds, percentile(each, 0.5), percentile(each, 0.99));

    // (2) list requests on one connection, the log written and off in turn.
    QTemporaryDir logDir;
    auto logger = fileLogger(logDir.path());
    WireTestClient client;
    if (!harness.signIn(client))
        return 4;
    const DTO request{{"FN", "deviceType_trGetList"}, {"order", QJsonObject{{"id", "ASC"}}}};
    DTO answer;
    struct Case
    {
        const char* name;
        spdlog::level::level_enum level;
        std::vector<double> each;
        double cpu = 0;
        double seconds = 0;
        qint64 rows = 0;
        int count = 0;
    };
    Case cases[] = {{"list requests, log written (info, file)", spdlog::level::info},
                    {"list requests, logging off", spdlog::level::off},
                    {"in process: DAO query + answer text", spdlog::level::off}};
    Case& inProcess = cases[2];
    const int rounds = 4;
    const int perRound = std::max(1, requests / rounds);
    for (int round = 0; round <= rounds; ++round) // round 0 warms up
    {
        for (Case& c : cases)
        {
            logger->set_level(c.level);
            const double cpu0 = PipelineBench::cpuSeconds(RUSAGE_SELF);
            QElapsedTimer wall;
            wall.start();
            for (int i = 0; i < perRound; ++i)
            {
                QElapsedTimer t;
                t.start();
                if (&c == &inProcess)
                {
                    const qint64 rows = listInProcess(harness.db(), request);
                    if (round > 0)
                    {
                        c.rows += rows;
                        c.each.push_back(t.nsecsElapsed() / 1e6);
                    }
                    continue;
                }
                client.send(request);
                if (!client.waitForFn("deviceType_saGetList", &answer))
                    return 5;
                if (round > 0)
                {
                    c.rows += answer.value("entries").toArray().size();
                    c.each.push_back(t.nsecsElapsed() / 1e6);
                }
                client.clearReceived();
            }
            if (round > 0)
            {
                c.cpu += PipelineBench::cpuSeconds(RUSAGE_SELF) - cpu0;
                c.seconds += wall.nsecsElapsed() / 1e9;
                c.count += perRound;
            }
        }
    }
    for (const Case& c : cases)
    {
        std::printf("%-44s | %10d | %12.1f | %10.2f | %10.2f\n", c.name, c.count, c.count / c.seconds,
                    percentile(c.each, 0.5), percentile(c.each, 0.99));
        std::printf("%-44s | %10lld | %12.0f | %10s | %10s\n", "  rows returned", c.rows, c.rows / c.seconds,
                    "", "");
    }
    logger->flush();
    const double inProcessRate = inProcess.count / inProcess.seconds;
    std::printf("\nList requests over the wire per second / in process per second: log written %.2f, "
                "logging off %.2f\n",
                cases[0].count / cases[0].seconds / inProcessRate,
                cases[1].count / cases[1].seconds / inProcessRate);
    const double writtenCpu = cases[0].cpu / cases[0].count * 1e3;
    const double offCpu = cases[1].cpu / cases[1].count * 1e3;
    std::printf("\nCPU per list request (server and client): log written %.3f ms, logging off %.3f ms, "
                "ratio written/off %.2f\n",
                writtenCpu, offCpu, writtenCpu / offCpu);

    // (3) the log text of one answer against Qt writing its compact text.
    const QByteArray text = VexoCore::WireFrame::arrayText(answer);
    const QList<DTO> answers{answer};
    const int n = 200;
    const double logText =
        microsPerCall(n, [&] { (void)VexoCore::WireFrame::logText(answers, text.size()); });
    const double qtText = microsPerCall(n, [&] { (void)answer.data(QJsonDocument::Compact); });
    const double fullMasked = microsPerCall(
        n,
        [&] { (void)QJsonDocument(VexoCore::SecretMask::maskJson(answer)).toJson(QJsonDocument::Compact); });
    std::printf("\nLog text of one answer of %lld rows (%d bytes of text):\n",
                qlonglong(answer.value("entries").toArray().size()), text.size());
    std::printf("%-44s | %10.1f us | ratio to Qt %.3f\n", "masked text cut after 4 KB (the log line)",
                logText, logText / qtText);
    std::printf("%-44s | %10.1f us | ratio to Qt %.3f\n", "masked copy, whole text", fullMasked,
                fullMasked / qtText);
    std::printf("%-44s | %10.1f us |\n", "Qt: compact text of the answer", qtText);
    return 0;
}

// Request road benchmark over a real loopback socket against the test
// harness (SQLite): (1) connect, sign in and one list request per connection;
// (2) list requests per second on one signed-in connection over a 1,000-row
// table, with rows per second. Prints a table.
// Usage: bench_requestRoad [connections, default 200] [list requests, default 200]
#include "ServerHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <algorithm>
#include <cstdio>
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
    spdlog::drop("main"); // nothing kept in memory; log texts are still built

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

    // (2) list requests on one connection.
    WireTestClient client;
    if (!harness.signIn(client))
        return 4;
    each.clear();
    qint64 rows = 0;
    total.restart();
    for (int i = 0; i < requests; ++i)
    {
        QElapsedTimer t;
        t.start();
        client.send(DTO{{"FN", "deviceType_trGetList"}, {"order", QJsonObject{{"id", "ASC"}}}});
        DTO answer;
        if (!client.waitForFn("deviceType_saGetList", &answer))
            return 5;
        rows += answer.value("entries").toArray().size();
        each.push_back(t.nsecsElapsed() / 1e6);
        client.clearReceived();
    }
    seconds = total.nsecsElapsed() / 1e9;
    std::printf("%-44s | %10d | %12.1f | %10.2f | %10.2f\n", "list requests, one connection", requests,
                requests / seconds, percentile(each, 0.5), percentile(each, 0.99));
    std::printf("%-44s | %10lld | %12.0f | %10s | %10s\n", "  rows returned", rows, rows / seconds, "", "");
    return 0;
}

// The log of an hour of ordinary use against the daily cap: four signed-in
// clients refresh a page of lists (the cameras, 200 camera types, the users)
// every 5 s for an hour, run at full speed over loopback against the test
// harness (SQLite) with the "main" log written to a daily file at info
// level with the server's line pattern. Prints the bytes the hour wrote, a
// day of it against the 256 MiB cap, and, measured in the same run, the
// bytes the same SEND and RECEIVE lines would take with the whole masked
// message text (the debug level's text) as the ratio.
// Usage: bench_logPerHour [refresh seconds, default 5] [clients, default 4]
#include "ServerHarness.h"

#include "vexoCore/CappedFileSink.h"
#include "vexoCore/LogFileRetention.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>
#include <vector>

using VexoCore::DTO;

namespace
{
qint64 folderBytes(const QString& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int refreshSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int clients = argc > 2 ? std::max(1, atoi(argv[2])) : 4;
    const int refreshes = 3600 / refreshSeconds;

    ServerHarness harness;
    QString why;
    if (!harness.start(&why))
    {
        std::fprintf(stderr, "harness failed: %s\n", qPrintable(why));
        return 1;
    }
    harness.db()->startTransaction();
    for (int i = 0; i < 200; ++i)
        harness.db()->execUpdate(
            "INSERT INTO deviceType (code, name, dtInsert, dtUpdate) VALUES (:c, :n, 0, 0)",
            {{":c", 1000 + i}, {":n", QString("bench type %1").arg(i)}});
    harness.db()->commitTransaction();

    // The server's log as start-up makes it, without the console.
    QTemporaryDir logDir;
    auto sink = VexoCore::CappedFileSink::dailySink(logDir.path() + "/bench.txt",
                                                    VexoCore::LogFileRetention::DefaultMaxFiles,
                                                    VexoCore::CappedFileSink::DefaultMaxFileBytes);
    auto logger = std::make_shared<spdlog::logger>("main", sink);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%o] [%H:%M:%S:%e.%f %z] [thread %t] [%n] [%L] %v.", spdlog::pattern_time_type::local, "\n"));
    spdlog::drop("main");
    spdlog::register_logger(logger);

    std::vector<std::unique_ptr<WireTestClient>> peers;
    for (int c = 0; c < clients; ++c)
    {
        peers.push_back(std::make_unique<WireTestClient>());
        if (!harness.signIn(*peers.back(), c % 2 == 0 ? "admin" : "user1"))
            return 2;
    }
    logger->flush();
    const qint64 before = folderBytes(logDir.path());

    const QStringList page{"device_trGetList", "deviceType_trGetList", "users_trGetList"};
    qint64 wholeTextBytes = 0;
    qint64 requests = 0;
    QElapsedTimer took;
    took.start();
    for (int r = 0; r < refreshes; ++r)
        for (auto& peer : peers)
            for (const QString& fn : page)
            {
                const DTO request{{"FN", fn}, {"_receiver", QString::number(requests)}};
                DTO answer = peer->ask(fn, request);
                if (!answer.contains("RES"))
                    return 3;
                peer->clearReceived();
                // The whole masked texts of the request and its answer (the
                // answer without its copy of the request, as its line shows it).
                answer.remove("requestParams");
                wholeTextBytes += VexoCore::WireFrame::maskedText(QList<DTO>{request}).toUtf8().size() +
                                  VexoCore::WireFrame::maskedText(QList<DTO>{answer}).toUtf8().size();
                ++requests;
            }
    const double seconds = took.nsecsElapsed() / 1e9;
    logger->flush();
    const qint64 hour = folderBytes(logDir.path()) - before;
    const double cap = double(VexoCore::CappedFileSink::DefaultMaxFileBytes);
    std::printf("An hour of %d clients refreshing %d lists every %d s: %lld requests, run in %.1f s\n",
                clients, int(page.size()), refreshSeconds, requests, seconds);
    std::printf("%-52s | %14s | %12s\n", "", "bytes", "per request");
    std::printf("%-52s | %14lld | %12.0f\n", "log written in the hour (SEND, RECEIVE lines)", hour,
                double(hour) / requests);
    std::printf("%-52s | %14lld | %12.0f\n", "  whole masked texts of the same messages", wholeTextBytes,
                double(wholeTextBytes) / requests);
    std::printf("\nA day of it: %.1f MiB, %.3f of the daily cap of %.0f MiB\n", hour * 24 / 1048576.0,
                hour * 24 / cap, cap / 1048576.0);
    std::printf("Log written / whole masked texts: %.3f\n", double(hour) / double(wholeTextBytes));
    return 0;
}

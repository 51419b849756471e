// Prints how long the media server takes from process start until it listens
// on its port (and until its start-up has completed: the first-run flag is
// written last), in an empty run folder and in one whose database exists.
// Usage: bench_startup [runs per case, default 5]. Loopback only.
#include "FreePort.h"
#include "ServerRun.h"
#include "ServerStartMeasure.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace
{
constexpr qint64 kTimeoutMs = 60000;

using BenchStart::Sample;

// One start in the run folder; the server is stopped with SIGTERM.
Sample startOnce(ServerRun& run, quint16 port)
{
    QProcess& process = run.process();
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const Sample sample = BenchStart::startOnce(run, port, kTimeoutMs);
    run.stop(SIGTERM);
    return sample;
}

QString column(std::vector<qint64> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1), values.end());
    if (values.empty())
        return "n/a";
    std::sort(values.begin(), values.end());
    return QString("%1 / %2 / %3").arg(values.front()).arg(values[values.size() / 2]).arg(values.back());
}

void printRow(const char* name, const std::vector<Sample>& samples)
{
    std::vector<qint64> listen, complete;
    for (const auto& s : samples)
    {
        listen.push_back(s.listeningMs);
        complete.push_back(s.completeMs);
    }
    std::printf("| %-24s | %4zu | %-22s | %-22s |\n", name, samples.size(), qPrintable(column(listen)),
                qPrintable(column(complete)));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 5;
    const QString program = QString(CORVANE_BINARY_DIR) + "/bin/corvane";
    if (!QFile::exists(program))
    {
        std::fprintf(stderr, "%s is not built\n", qPrintable(program));
        return 1;
    }

    std::vector<Sample> empty, used;
    for (int i = 0; i < runs; ++i)
    {
        ServerRun run;
        const quint16 port = freeTcpPort();
        empty.push_back(startOnce(run, port));
        used.push_back(startOnce(run, port));
    }

    std::printf("Start-up of corvane, milliseconds from process start (min / median / max)\n\n");
    std::printf("| %-24s | %4s | %-22s | %-22s |\n", "case", "runs", "listening", "start-up complete");
    std::printf("|--------------------------|------|------------------------|------------------------|\n");
    printRow("empty run folder", empty);
    printRow("existing database", used);
    return 0;
}

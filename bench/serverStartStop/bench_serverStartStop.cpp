// Prints how long the media server takes from process start until it listens
// on its port and until its start-up has completed, with 0, 10 and 50 enabled
// cameras spread over two shared RTSP test sources (one pipeline per source),
// each against the start without cameras; and how long its orderly stop takes
// (SIGTERM to exit) with 10 unreachable cameras against one unreachable
// camera. An unreachable camera is an address that accepts the connection and
// never answers, so its reader waits inside the open when the stop comes.
// Usage: bench_serverStartStop [runs per case, default 3]. Loopback only.
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "ServerStartMeasure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr qint64 kTimeoutMs = 120000;

// Makes the run folder's enabled cameras one IP camera per source.
bool setCameras(ServerRun& run, const QStringList& sources)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        ok = db.open();
        auto exec = [&db, &ok](const QString& sql)
        {
            QSqlQuery q(db);
            if (!q.exec(sql))
            {
                std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
                ok = false;
            }
        };
        // The example cameras stay as rows, switched off: a start offering
        // the first-run records would otherwise add them again.
        exec("DELETE FROM plugin");
        exec("DELETE FROM device WHERE id > 3");
        exec("UPDATE device SET enabled = 0 WHERE id > 1");
        for (int i = 0; i < sources.size() && ok; ++i)
            exec(QString("INSERT INTO device (rstIdOwner, rstIdDeviceType, deviceName, uid, source, enabled) "
                         "SELECT 2, id, 'cam%1', 'cam%1-uid', '%2', 1 FROM deviceType WHERE code = 2")
                     .arg(i)
                     .arg(sources[i]));
        exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE id > 1");
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

using StartSample = BenchStart::Sample;

StartSample startOnce(ServerRun& run, quint16 port)
{
    QProcess& process = run.process();
    // The server's console output (model warnings of every pipeline) is not the bench's.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return BenchStart::startOnce(run, port, kTimeoutMs);
}

// SIGTERM to exit, in ms; -1 when it did not end normally with 0.
qint64 stopOnce(ServerRun& run)
{
    QElapsedTimer t;
    t.start();
    const int code = run.stop(SIGTERM, int(kTimeoutMs));
    return code == 0 ? t.elapsed() : -1;
}

qint64 median(std::vector<qint64> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString ratio(qint64 value, qint64 reference)
{
    if (value < 0 || reference <= 0)
        return "n/a";
    return QString::number(double(value) / double(reference), 'f', 2);
}

// A prepared run folder (database made by a first start) on its own port.
struct Folder
{
    ServerRun run;
    quint16 port = freeTcpPort();
    bool prepare()
    {
        if (!run.valid() || !run.startQuietOn(port))
            return false;
        return run.stop(SIGTERM, int(kTimeoutMs)) == 0;
    }
};
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 3;
    if (!QFile::exists(QString(CORVANE_BINARY_DIR) + "/bin/corvane"))
    {
        std::fprintf(stderr, "corvane is not built\n");
        return 1;
    }

    // Two shared sources, small pictures: the bench measures the server, not the decoding.
    PipelineTest::RtspTestServer sourceA, sourceB;
    PipelineTest::RtspTestServer::Options options;
    options.width = 320;
    options.height = 240;
    options.fps = 10;
    options.audio = false;
    if (!sourceA.start(options) || !sourceB.start(options))
    {
        std::fprintf(stderr, "RTSP test server: %s%s\n", qPrintable(sourceA.errorText()),
                     qPrintable(sourceB.errorText()));
        return 1;
    }

    std::printf("Start-up of corvane with enabled cameras on two shared RTSP sources, ms from process start\n"
                "(median of %d runs; ratio: against the start without cameras in the same run)\n\n",
                runs);
    std::printf("| %-8s | %-10s | %-8s | %-18s | %-8s |\n", "cameras", "listening", "ratio",
                "start-up complete", "ratio");
    std::printf("|----------|------------|----------|--------------------|----------|\n");
    qint64 baseListen = -1, baseComplete = -1;
    for (const int cameras : {0, 10, 50})
    {
        Folder folder;
        QStringList sources;
        for (int i = 0; i < cameras; ++i)
            sources << (i % 2 == 0 ? sourceA.url() : sourceB.url());
        if (!folder.prepare() || !setCameras(folder.run, sources))
        {
            std::fprintf(stderr, "could not prepare the run folder for %d cameras\n", cameras);
            return 1;
        }
        std::vector<qint64> listen, complete;
        for (int i = 0; i < runs; ++i)
        {
            const StartSample sample = startOnce(folder.run, folder.port);
            listen.push_back(sample.listeningMs);
            complete.push_back(sample.completeMs);
            stopOnce(folder.run);
        }
        const qint64 l = median(listen), c = median(complete);
        if (cameras == 0)
        {
            baseListen = l;
            baseComplete = c;
        }
        std::printf("| %8d | %10lld | %8s | %18lld | %8s |\n", cameras, l, qPrintable(ratio(l, baseListen)),
                    c, qPrintable(ratio(c, baseComplete)));
        std::fflush(stdout);
    }

    // Unreachable cameras: each its own address that never answers, so each
    // has its own pipeline whose reader is stuck in the open.
    std::vector<std::unique_ptr<QTcpServer>> silent;
    for (int i = 0; i < 10; ++i)
    {
        silent.push_back(std::make_unique<QTcpServer>());
        silent.back()->setMaxPendingConnections(64);
        if (!silent.back()->listen(QHostAddress::LocalHost, 0))
            return 1;
    }
    std::printf("\nOrderly stop of corvane (SIGTERM to exit 0), ms (median of %d runs)\n\n", runs);
    std::printf("| %-20s | %-8s | %-20s | %-26s |\n", "unreachable cameras", "stop", "ratio to one camera",
                "listening (own pipelines)");
    std::printf("|----------------------|----------|----------------------|----------------------------|\n");
    qint64 oneCamera = -1;
    for (const int cameras : {1, 10})
    {
        Folder folder;
        QStringList sources;
        for (int i = 0; i < cameras; ++i)
            sources << QString("rtsp://127.0.0.1:%1/live").arg(silent[size_t(i)]->serverPort());
        if (!folder.prepare() || !setCameras(folder.run, sources))
            return 1;
        std::vector<qint64> stops, listen;
        for (int i = 0; i < runs; ++i)
        {
            listen.push_back(startOnce(folder.run, folder.port).listeningMs);
            // Every reader is inside its open by now.
            QThread::msleep(2000);
            stops.push_back(stopOnce(folder.run));
        }
        const qint64 stop = median(stops);
        if (cameras == 1)
            oneCamera = stop;
        std::printf("| %20d | %8lld | %20s | %26lld |\n", cameras, stop, qPrintable(ratio(stop, oneCamera)),
                    median(listen));
        std::fflush(stdout);
    }
    return 0;
}

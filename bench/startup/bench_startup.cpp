// Prints how long the media server takes from process start until it listens
// on its port (and until its start-up has completed: the first-run flag is
// written last), in an empty run folder and in one whose database exists.
// Usage: bench_startup [runs per case, default 5]. Loopback only.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace
{
constexpr qint64 kTimeoutMs = 60000;

struct Sample
{
    qint64 listeningMs = -1;
    qint64 completeMs = -1;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = socket.waitForConnected(50);
    socket.abort();
    return ok;
}

bool startupComplete(const QString& settingsPath)
{
    QSettings s(settingsPath, QSettings::IniFormat);
    return s.value("server/isFirstRun").toString() == "false";
}

// One start in the given run folder; the server is stopped with SIGTERM.
Sample startOnce(const QString& root, quint16 port)
{
    const QString settingsPath = root + "/etc/corvane.conf";
    {
        QDir(root).mkpath("etc");
        QSettings s(settingsPath, QSettings::IniFormat);
        s.setValue("server/port", port);
        s.setValue("server/isFirstRun", true);
    }
    QProcess process;
    process.setWorkingDirectory(root + "/bin");
    process.setProgram(root + "/bin/corvane");
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    process.start();
    process.waitForStarted(10000);
    Sample sample;
    while (t.elapsed() < kTimeoutMs && process.state() == QProcess::Running &&
           (sample.listeningMs < 0 || sample.completeMs < 0))
    {
        if (sample.listeningMs < 0 && listening(port))
            sample.listeningMs = t.elapsed();
        if (sample.completeMs < 0 && startupComplete(settingsPath))
            sample.completeMs = t.elapsed();
        // Without a TCP server only the completion can be seen.
        if (sample.completeMs >= 0 && sample.listeningMs < 0 && t.elapsed() - sample.completeMs > 2000)
            break;
        QThread::msleep(2);
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    process.waitForFinished(60000);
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
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("bin");
        QFile::copy(program, dir.path() + "/bin/corvane");
        QFile::setPermissions(dir.path() + "/bin/corvane",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const quint16 port = freePort();
        empty.push_back(startOnce(dir.path(), port));
        used.push_back(startOnce(dir.path(), port));
    }

    std::printf("Start-up of corvane, milliseconds from process start (min / median / max)\n\n");
    std::printf("| %-24s | %4s | %-22s | %-22s |\n", "case", "runs", "listening", "start-up complete");
    std::printf("|--------------------------|------|------------------------|------------------------|\n");
    printRow("empty run folder", empty);
    printRow("existing database", used);
    return 0;
}

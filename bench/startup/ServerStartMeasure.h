#pragma once
// One measured start of the media server in a run folder of the program's
// tests: milliseconds from process start until it listens on its port and
// until its start-up has completed (the first-run flag is written last). The
// server is left running; the caller stops it. Thread: the caller's.
#include "ServerRun.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

namespace BenchStart
{
struct Sample
{
    qint64 listeningMs = -1;
    qint64 completeMs = -1;
};

inline bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = socket.waitForConnected(50);
    socket.abort();
    return ok;
}

// Set the process's output channels before calling.
inline Sample startOnce(ServerRun& run, quint16 port, qint64 timeoutMs)
{
    run.writeSettings({{"server/port", port}, {"server/isFirstRun", true}});
    QProcess& process = run.process();
    QElapsedTimer t;
    t.start();
    run.start();
    Sample sample;
    while (t.elapsed() < timeoutMs && process.state() == QProcess::Running &&
           (sample.listeningMs < 0 || sample.completeMs < 0))
    {
        if (sample.listeningMs < 0 && listening(port))
            sample.listeningMs = t.elapsed();
        if (sample.completeMs < 0 && run.setting("server/isFirstRun").toString() == "false")
            sample.completeMs = t.elapsed();
        // Without a TCP server only the completion can be seen.
        if (sample.completeMs >= 0 && sample.listeningMs < 0 && t.elapsed() - sample.completeMs > 2000)
            break;
        QThread::msleep(2);
    }
    return sample;
}
} // namespace BenchStart

/*
 * Runs a Python script as a child process, with Options translated into its command line. start()
 * ends an earlier child, launches a new one and reads its standard output until a "PORT" line
 * tells which port url() should name. Options and port outlive the child, which lets restart()
 * return at the same address. freeze() and thaw() act on the process by signals.
 */
#include "RtspTestServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <csignal>

#ifndef CORVANE_PIPELINE_SUPPORT_DIR
#error "CORVANE_PIPELINE_SUPPORT_DIR must name the folder of rtsp_test_server.py"
#endif

namespace PipelineTest
{
RtspTestServer::RtspTestServer(QObject* parent) : QObject(parent) {}

RtspTestServer::~RtspTestServer()
{
    stop();
}

bool RtspTestServer::start(const Options& options, int timeoutMs)
{
    // The earlier child must be gone first, because the new one may ask for the same port.
    stop();
    // restart() passes m_options itself, so this can be a self-assignment.
    m_options = options;
    m_error.clear();
    const QString script = QStringLiteral(CORVANE_PIPELINE_SUPPORT_DIR "/rtsp_test_server.py");
    // A fixed port wins over the remembered one. With port 0 the first start passes 0; if the
    // child then announces 40123, the next start passes 40123.
    QStringList args{script,
                     "--port",
                     QString::number(options.port > 0 ? options.port : m_port),
                     "--path",
                     options.path,
                     "--width",
                     QString::number(options.width),
                     "--height",
                     QString::number(options.height),
                     "--fps",
                     QString::number(options.fps),
                     "--kbps",
                     QString::number(options.kbps),
                     "--pattern",
                     options.pattern};
    if (!options.audio)
        args << "--no-audio";
    else if (options.g711)
        args << "--audio-codec" << (options.aLaw ? "pcma" : "pcmu");
    // udpOnly takes precedence when both flags are set.
    if (options.udpOnly)
        args << "--udp-only";
    else if (options.tcpOnly)
        args << "--tcp-only";
    if (!options.login.isEmpty())
        args << "--login" << options.login;
    if (options.looped)
        args << "--looped";
    if (options.numbered)
        args << "--numbered";
    if (options.numberedFromMs > 0)
        args << "--number-from-ms" << QString::number(options.numberedFromMs);
    if (options.keyInterval > 0)
        args << "--key-interval" << QString::number(options.keyInterval);

    m_process = new QProcess(this);
    // Keeps error output apart from the lines searched for "PORT", and available for the failure
    // text.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start("/usr/bin/python3", args);
    if (!m_process->waitForStarted(timeoutMs))
    {
        m_error = "cannot start /usr/bin/python3: " + m_process->errorString();
        stop();
        return false;
    }
    // The server closes when its standard input does; keep the pipe open.
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    while (timer.elapsed() < timeoutMs)
    {
        // Waiting in slices of 200 ms lets the loop check the time and notice a child that has
        // ended, instead of sitting out the whole timeout.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(200))
        {
            if (m_process->state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (m_process->canReadLine())
        {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("PORT "))
            {
                // "PORT 40123" yields 40123; text that is not a number yields 0 and so false.
                m_port = line.mid(5).toInt();
                return m_port > 0;
            }
            out += line + '\n';
        }
    }
    // Has to be built before stop(), which deletes the process along with its unread error output.
    m_error = QString("RTSP test server did not start: %1 %2")
                  .arg(QString::fromUtf8(out), QString::fromUtf8(m_process->readAllStandardError()));
    stop();
    return false;
}

bool RtspTestServer::restart(int timeoutMs)
{
    return start(m_options, timeoutMs);
}

bool RtspTestServer::freeze()
{
    // The running check matters: without a process the id is 0, and kill() with 0 signals the
    // caller's whole process group.
    return isRunning() && ::kill(static_cast<pid_t>(m_process->processId()), SIGSTOP) == 0;
}

void RtspTestServer::thaw()
{
    if (isRunning())
        ::kill(static_cast<pid_t>(m_process->processId()), SIGCONT);
}

void RtspTestServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning)
    {
        // A process halted by SIGSTOP does not act on SIGTERM until it is continued; without this
        // the full ten seconds would pass before kill().
        thaw();
        m_process->terminate();
        if (!m_process->waitForFinished(10000))
        {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    delete m_process;
    m_process = nullptr;
}

bool RtspTestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString RtspTestServer::describe()
{
    if (!m_process)
        return "not started";
    if (isRunning())
        return QString("serving on %1").arg(m_port);
    // Reading empties the error channel, so a second call shows only what arrived since.
    const QString errors = QString::fromUtf8(m_process->readAllStandardError()).right(2000);
    return QString("its process ended (%1, code %2): %3")
        .arg(m_process->exitStatus() == QProcess::NormalExit ? "exit" : "crash")
        .arg(m_process->exitCode())
        .arg(errors);
}

QString RtspTestServer::url() const
{
    return QString("rtsp://127.0.0.1:%1%2").arg(m_port).arg(m_options.path);
}
} // namespace PipelineTest

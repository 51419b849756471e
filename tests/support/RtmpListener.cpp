/*
 * Runs ffmpeg as a one-shot RTMP server that writes into a file. The constructor settles the port,
 * starts the program and waits until the kernel lists the port as listening; progress is then read
 * from the file's size.
 */
#include "RtmpListener.h"

#include "FreePort.h"

#include <QFileInfo>

RtmpListener::RtmpListener(const QString& file, const QString& app, const QString& key, quint16 port)
    : m_file(file), m_app(app), m_port(port > 0 ? port : quint16(freeTcpPort()))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start("ffmpeg",
                    {"-nostdin", "-v", "error", "-listen", "1", "-i", QString("%1/%2").arg(serverUrl(), key),
                     "-c", "copy", "-copyinkf", "-y", file});
    m_listening = m_process.waitForStarted(10000) && waitTcpListening(m_port);
}

RtmpListener::~RtmpListener()
{
    kill();
}

QString RtmpListener::serverUrl() const
{
    return QString("rtmp://127.0.0.1:%1/%2").arg(m_port).arg(m_app);
}

qint64 RtmpListener::received() const
{
    return QFileInfo(m_file).size();
}

bool RtmpListener::endsWithin(int ms)
{
    // waitForFinished() returns false for a process that has already ended, so the state is
    // checked first.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
}

void RtmpListener::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

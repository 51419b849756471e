/*
 * Runs bindfs as a child process that lays one folder over another, and freezes or resumes that
 * child with signals so that calls on the mount hang and recover. Whether the mount is there is
 * read from the kernel's mount table, not from the child's state. mount() keeps the resolved mount
 * point to search the table for, and unmount() clears it, so a second unmount() does nothing.
 */
#include "HungMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

namespace
{
// The mount points of this process's mount namespace.
QStringList mountPoints()
{
    QFile table("/proc/self/mountinfo");
    QStringList points;
    if (!table.open(QIODevice::ReadOnly))
        return points;
    for (const QByteArray& line : table.readAll().split('\n'))
    {
        // Field 4, counted from 0, is the mount point: "/mnt" in "36 35 98:0 / /mnt rw".
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4)
            // Blanks and the like are written as octal escapes.
            points << QString::fromUtf8(fields.at(4)).replace("\\040", " ");
    }
    return points;
}
} // namespace

HungMount::~HungMount()
{
    unmount();
}

bool HungMount::available()
{
    return !QStandardPaths::findExecutable("bindfs").isEmpty() && QFileInfo::exists("/dev/fuse");
}

bool HungMount::isMounted() const
{
    return !m_onto.isEmpty() && mountPoints().contains(m_onto);
}

bool HungMount::mount(const QString& from, const QString& onto)
{
    // The kernel lists resolved paths, so a path with a symbolic link in it would never match the
    // table.
    m_onto = QFileInfo(onto).canonicalFilePath();
    if (m_onto.isEmpty())
    {
        m_error = "no folder " + onto;
        return false;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -f: in the foreground, the test's child; killed with the thread that
    // started it, so that a test that dies leaves no stopped file system
    // behind.
    m_process.start("setpriv", {"--pdeathsig", "KILL", "bindfs", "-f", "--no-allow-other", from, m_onto});
    if (!m_process.waitForStarted(10000))
    {
        m_error = "bindfs did not start: " + m_process.errorString();
        return false;
    }
    // A child that exits ends the wait early; the second isMounted() then tells that failure from
    // success.
    if (!QTest::qWaitFor([this] { return isMounted() || m_process.state() == QProcess::NotRunning; },
                         20000) ||
        !isMounted())
    {
        m_error = "bindfs did not mount " + m_onto + ": " + QString::fromUtf8(m_process.readAll());
        return false;
    }
    return true;
}

bool HungMount::stopAnswering()
{
    // setpriv replaces itself with bindfs, so the child's process id is the file system's own.
    if (m_process.state() != QProcess::Running || ::kill(pid_t(m_process.processId()), SIGSTOP) != 0)
        return false;
    m_stopped = true;
    return true;
}

bool HungMount::answer()
{
    if (!m_stopped)
        return true;
    if (m_process.state() != QProcess::Running || ::kill(pid_t(m_process.processId()), SIGCONT) != 0)
        return false;
    m_stopped = false;
    return true;
}

bool HungMount::unmount()
{
    if (m_onto.isEmpty())
        return true;
    // A stopped process acts on SIGTERM only after SIGCONT.
    answer();
    if (isMounted() && ::umount2(QFile::encodeName(m_onto).constData(), MNT_DETACH) != 0)
        QProcess::execute("fusermount", {"-uz", m_onto});
    if (m_process.state() != QProcess::NotRunning)
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
        {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    const bool gone = !isMounted();
    m_onto.clear();
    return gone;
}

#pragma once
// Files made immutable (chattr +i) while an Immutable lives: even root
// cannot write them, which is what a read-only disk does to a server's
// writes. Their written pages are then written back (sync), so that a write
// through a shared mapping of one of them would fault at once, not whenever
// the kernel next writes it back: the kernel ends a process that writes to a
// mapped page of an immutable file with SIGBUS.
//
// Lives in the test's thread; owned by the test function that makes it.

#include <QFile>
#include <QProcess>
#include <QStringList>

class Immutable
{
public:
    explicit Immutable(const QStringList& files)
    {
        for (const QString& file : files)
            if (QFile::exists(file))
                m_files << file;
        m_on = !m_files.isEmpty() && QProcess::execute("chattr", QStringList{"+i"} + m_files) == 0;
        if (m_on)
            QProcess::execute("sync", m_files);
    }
    ~Immutable() { release(); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool isOn() const { return m_on; }
    void release()
    {
        if (m_on)
            QProcess::execute("chattr", QStringList{"-i"} + m_files);
        m_on = false;
    }

private:
    QStringList m_files;
    bool m_on = false;
};

#pragma once
// Test helper: one media server process in its own temporary run folder
// (bin/ with a copy of the built program, etc/, var/), started with bin/ as
// its current directory. Lives on the test's thread; stops its process on
// destruction, and the kernel stops it when the test process dies first (a
// test that aborts never reaches the destructor).
#include "FreePort.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

inline QString procStatusText(qint64 pid, const QByteArray& field);
inline QString procWaits(qint64 pid);

class ServerRun
{
public:
    // `program` runs as bin/corvane: by default the built corvane; a test
    // program over the same server library (corvaneWithFakeDevices) also fits.
    explicit ServerRun(const QString& program = QString(CORVANE_BINARY_DIR) + "/bin/corvane")
    {
        QDir(m_dir.path()).mkpath("bin");
        QFile::copy(program, binPath("corvane"));
        QFile::setPermissions(binPath("corvane"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_process.setWorkingDirectory(path("bin"));
        m_process.setProgram(binPath("corvane"));
    }

    ~ServerRun()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool valid() const { return m_dir.isValid() && QFile::exists(m_process.program()); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + "/" + relative; }
    QString binPath(const QString& name) const { return path("bin/" + name); }
    QString settingsPath() const { return path("etc/corvane.conf"); }
    QProcess& process() { return m_process; }

    void writeSettings(const QVariantMap& values)
    {
        QDir(root()).mkpath("etc");
        QSettings s(settingsPath(), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
    }

    QVariant setting(const QString& key) const
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        return s.value(key);
    }

    QStringList settingKeys() const
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        return s.allKeys();
    }

    void start()
    {
        m_process.start();
        m_process.waitForStarted(10000);
        m_pid = m_process.processId();
    }

    // Starts the server on the port with its console copy of the log sent to
    // the null device: nothing reads it while a test blocks, and a full pipe
    // would stop the server's log writers (the log files keep every line).
    // True once start-up has completed.
    bool startQuietOn(quint16 port)
    {
        writeSettings({{"server/port", port}});
        m_process.setStandardOutputFile(QProcess::nullDevice());
        start();
        return waitStarted();
    }

    // Starts the server as startQuietOn does on a free port, at most three
    // times (a port taken meanwhile by another process is given up for a new
    // one), and true once it listens there; port is the last one tried.
    // `startOn`, when given, starts it in place of startQuietOn (as the
    // test needs, e.g. under other limits).
    bool startQuietOnFreePort(quint16& port, const std::function<bool(quint16)>& startOn = nullptr)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            port = freeTcpPort();
            if ((startOn ? startOn(port) : startQuietOn(port)) && waitListening(port))
                return true;
            const QStringList lines = mainLogLines();
            qWarning() << "the server did not start on port" << port
                       << lines.mid(std::max(0, lines.size() - 4));
            stop(SIGKILL);
        }
        return false;
    }

    // True once start-up has completed (the first-run flag is written last).
    bool waitStarted(int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs)
        {
            if (QFile::exists(settingsPath()) && setting("server/isFirstRun").toString() == "false")
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return false;
    }

    // True once something accepts connections on 127.0.0.1:port.
    static bool waitListening(quint16 port, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs)
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(1000))
            {
                socket.abort();
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // Sends the signal and returns the exit code, or -1 when the process did
    // not end normally within the time-out.
    int stop(int signalNumber = SIGTERM, int timeoutMs = 60000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return exitCode();
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        return exitCode();
    }

    int waitExit(int timeoutMs = 60000)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return -1;
        return exitCode();
    }

    int exitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    QString standardOutput() { return collect(m_stdout, QProcess::StandardOutput); }
    QString standardError() { return collect(m_stderr, QProcess::StandardError); }

    // The message texts of every line of the "main" log files, in order.
    QStringList mainLogMessages() const
    {
        QStringList messages;
        for (const QString& line : mainLogLines())
            messages << line.mid(2);
        return messages;
    }

    // Every line of the "main" log files, in order, as its level letter
    // ("I", "W", "E", "C"), a space and its message text (of a message that
    // spans lines, its first line).
    QStringList mainLogLines() const
    {
        static const QRegularExpression lineRe(
            R"(^\[\d+\] \[[\d:.]+ [+-]\d{2}:\d{2}\] \[thread \d+\] \[main\] \[(\w)\] (.*?)\.?\r?$)");
        QStringList messages;
        QDir folder(path("var/log/vexoDMS/main"));
        for (const QString& name : folder.entryList({"*.txt"}, QDir::Files, QDir::Name))
        {
            QFile f(folder.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n'))
            {
                const auto m = lineRe.match(QString::fromUtf8(line));
                if (m.hasMatch())
                    messages << m.captured(1) + " " + m.captured(2);
            }
        }
        return messages;
    }

    // The last `count` lines of every log file of the run, each file headed
    // by its name: what a failed wait prints (through ToldFailure.h, which
    // prints it whole), so that a failure can be read.
    QString logTails(int count = 40) const
    {
        QStringList tails{"== the server: " + processStory()};
        QDirIterator logs(path("var/log"), {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        while (logs.hasNext())
        {
            QFile log(logs.next());
            if (!log.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = log.readAll().split('\n');
            tails << "== " + log.fileName();
            for (int i = std::max(0, int(lines.size()) - count); i < lines.size(); ++i)
                tails << QString::fromUtf8(lines.at(i));
        }
        return tails.join("\n");
    }

    // Where the server process stands, for a failure message: while it runs,
    // its state and where its threads wait; once it is gone, how it ended
    // (its exit code, or the signal that ended it), the backtrace of its core
    // where the machine wrote one into bin/ (gdb, bounded), and the last lines
    // of its standard error.
    QString processStory() const
    {
        auto& process = const_cast<DiesWithTest&>(m_process);
        if (m_pid <= 0)
            return "never started";
        if (process.state() != QProcess::NotRunning)
        {
            // Gone, or a zombie that the event loop has not reaped yet.
            const QString state = procStatusText(m_pid, "State");
            if (!state.isEmpty() && !state.startsWith("Z"))
                return procWaits(m_pid) + "\n" + liveBacktrace();
            process.waitForFinished(5000);
            if (process.state() != QProcess::NotRunning)
                return procWaits(m_pid) + "\n" + liveBacktrace();
        }
        QString story;
        if (process.exitStatus() == QProcess::NormalExit)
            story = QString("process %1 ended with exit code %2").arg(m_pid).arg(process.exitCode());
        else
            story = QString("process %1 was ended by signal %2 (%3)")
                        .arg(m_pid)
                        .arg(process.exitCode())
                        .arg(QString::fromLocal8Bit(::strsignal(process.exitCode())));
        story += "\n" + coreBacktrace();
        const QStringList errors =
            const_cast<ServerRun*>(this)->standardError().split('\n', Qt::SkipEmptyParts);
        story += QString("\n== its standard error (%1 lines, the last 60):\n").arg(errors.size()) +
                 errors.mid(std::max(0, int(errors.size()) - 60)).join("\n");
        return story;
    }

private:
    // The backtrace of every thread of the server's core, where the kernel
    // wrote one into bin/ ("core" or "core.<pid>"), read by gdb within a
    // minute; or why there is none.
    QString coreBacktrace() const
    {
        QString core;
        for (const QString& name : {QString("core.%1").arg(m_pid), QString("core")})
            if (QFile::exists(binPath(name)))
                core = binPath(name);
        if (core.isEmpty())
            return "no core in bin/ (the machine's core_pattern decides where a core goes)";
        const QString gdb = QStandardPaths::findExecutable("gdb");
        if (gdb.isEmpty())
            return "a core is in " + core + " (no gdb to read it)";
        QProcess reader;
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.start(gdb, {"-batch", "-nx", "-ex", "thread apply all bt 24", binPath("corvane"), core});
        if (!reader.waitForFinished(60000))
            reader.kill();
        const QStringList lines = QString::fromLocal8Bit(reader.readAll()).split('\n');
        return "the core's backtrace (" + core + "):\n" + lines.mid(0, 600).join("\n");
    }

    // Where each thread of the running server is (gdb attached for a
    // moment, within a minute; frames of threads alike counted once), for a
    // wait that failed: a server that does nothing says why only so.
    QString liveBacktrace() const
    {
        const QString gdb = QStandardPaths::findExecutable("gdb");
        if (gdb.isEmpty())
            return "(no gdb to show the threads' stacks)";
        QProcess reader;
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.start(gdb, {"-batch", "-nx", "-p", QString::number(m_pid), "-ex", "thread apply all bt 16"});
        if (!reader.waitForFinished(60000))
            reader.kill();
        // Threads whose stacks are alike are shown once, with their count.
        QMap<QString, int> stacks;
        QString current;
        const QStringList lines = QString::fromLocal8Bit(reader.readAll()).split('\n');
        for (const QString& line : lines)
        {
            if (line.startsWith("Thread "))
            {
                if (!current.isEmpty())
                    ++stacks[current];
                current.clear();
            }
            else if (line.startsWith('#'))
                current += QString(line).remove(QRegularExpression("0x[0-9a-f]+ in |=0x[0-9a-f]+")) + "\n";
        }
        if (!current.isEmpty())
            ++stacks[current];
        QString text = "== the server's threads (gdb):";
        for (auto it = stacks.begin(); it != stacks.end(); ++it)
            text += QString("\n-- %1 thread(s):\n").arg(it.value()) + it.key();
        return text.left(24000);
    }

    QString collect(QString& buffer, QProcess::ProcessChannel channel)
    {
        m_process.setReadChannel(channel);
        buffer += QString::fromUtf8(m_process.readAll());
        return buffer;
    }

    QTemporaryDir m_dir;
    // The server gets killed with the thread that started it: no server of
    // an aborted test lives on, holding its ports or reaching the cameras of
    // the suites after it.
    class DiesWithTest : public QProcess
    {
    protected:
        void setupChildProcess() override
        {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // A process group of its own: a suite that holds its server
            // stopped (SIGSTOP) must not lose it to the SIGHUP and SIGCONT
            // the kernel sends every stopped process of a group that
            // becomes orphaned (the test's group, when the shell that
            // started the run in the background has ended), nor to any
            // other signal sent to the test's group.
            ::setpgid(0, 0);
            // A core where the machine keeps one, so that a server that
            // ends by a signal can be read afterwards (processStory).
            const rlimit core{rlim_t(4) << 30, rlim_t(4) << 30};
            ::setrlimit(RLIMIT_CORE, &core);
            // The test died before the request took hold.
            if (::getppid() != m_test)
                ::_exit(1);
        }
        const pid_t m_test = ::getpid();
    };
    DiesWithTest m_process;
    qint64 m_pid = 0;
    QString m_stdout;
    QString m_stderr;
};

// A field of /proc/<pid>/status as it is written there ("S (sleeping)",
// "1024 kB"); empty when the process or field is missing.
inline QString procStatusText(qint64 pid, const QByteArray& field)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return QString::fromLatin1(line.mid(field.size() + 1)).trimmed();
    return QString();
}

// A field of /proc/<pid>/status as its number: sizes in kB, counts as they
// are ("VmRSS", "VmHWM", "Threads"); -1 when the process or field is missing.
inline qint64 procStatus(qint64 pid, const QByteArray& field)
{
    const QString text = procStatusText(pid, field);
    return text.isEmpty() ? -1 : text.split(' ').value(0).toLongLong();
}

// A process as the kernel sees it, for a failure message: its state, and
// how many of its threads wait where (/proc/<pid>/task/*/wchan).
inline QString procWaits(qint64 pid)
{
    const QString state = procStatusText(pid, "State");
    if (state.isEmpty())
        return QString("process %1 is gone").arg(pid);
    QMap<QString, int> waits;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile wchan(tasks + "/" + task + "/wchan");
        if (wchan.open(QIODevice::ReadOnly))
            ++waits[QString::fromLatin1(wchan.readAll()).trimmed()];
    }
    QStringList where;
    for (auto it = waits.begin(); it != waits.end(); ++it)
        where << QString("%1 in %2")
                     .arg(it.value())
                     .arg(it.key().isEmpty() || it.key() == "0" ? "(running)" : it.key());
    return QString("process %1: %2; its threads: %3").arg(pid).arg(state, where.join(", "));
}

// Index of each expected text in order within the lines (-1 when missing or
// out of order), for compact order checks.
inline bool containsInOrder(const QStringList& lines, const QStringList& expected, QString* missing)
{
    int from = 0;
    for (const QString& text : expected)
    {
        const int at = lines.indexOf(text, from);
        if (at < 0)
        {
            *missing = text;
            return false;
        }
        from = at + 1;
    }
    return true;
}

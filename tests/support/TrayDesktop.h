#pragma once
// Test helper: an X display of its own (Xvfb on a free display number) with
// a tray host (trayer) docked at its top left corner, for the media server's
// tray icon: the server runs on it (environment()), a test clicks its icon
// and picks from its menu with xdotool. Lives on the test's thread; stops
// both processes on destruction. Header only.
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtTest>

// The first icon sits at a known place: the tray host docks at the top left.
class TrayDesktop
{
public:
    ~TrayDesktop()
    {
        for (QProcess* process : {&m_tray, &m_display})
            if (process->state() != QProcess::NotRunning)
            {
                process->terminate();
                process->waitForFinished(5000);
            }
    }

    static QString missingTool()
    {
        for (const char* tool : {"Xvfb", "trayer", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return tool;
        return QString();
    }

    // Empty once the display and its tray host are up, else what went wrong.
    // A tray host that cannot open the display just after Xvfb named it (seen
    // now and then on a loaded machine) is started again.
    QString start()
    {
        // -noreset: an X server resets once its last client has gone, and
        // drops a client that connects meanwhile.
        m_display.start("Xvfb",
                        {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
        if (!m_display.waitForStarted(10000))
            return "Xvfb did not start: " + m_display.errorString();
        QElapsedTimer waited;
        waited.start();
        while (!m_display.canReadLine() && m_display.state() == QProcess::Running && waited.elapsed() < 60000)
            m_display.waitForReadyRead(200);
        const QString number = QString::fromUtf8(m_display.readLine()).trimmed();
        if (number.isEmpty())
            return "Xvfb named no display: " + report(m_display);
        m_name = ":" + number;
        m_tray.setProcessEnvironment(environment());
        QString ended;
        while (waited.elapsed() < 60000)
        {
            m_tray.start("trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                                    "64", "--heighttype", "pixel", "--height", "32", "--expand", "false"});
            if (!m_tray.waitForStarted(10000))
                return "trayer did not start: " + m_tray.errorString();
            // Its window, or its end (then it is started again).
            const int left = int(qMax<qint64>(0, 60000 - waited.elapsed()));
            if (!QTest::qWaitFor(
                    [this] { return hasWindow("trayer") || m_tray.state() != QProcess::Running; }, left))
                break;
            if (hasWindow("trayer"))
                return QString();
            ended = report(m_tray);
            qInfo("trayer %s; started again", qPrintable(ended));
        }
        return "no trayer window on " + m_name + ": trayer " +
               (m_tray.state() == QProcess::Running ? QString("running") : ended) + "; Xvfb " +
               report(m_display);
    }

    // The X server goes away, as when the desktop session ends.
    void stopDisplay()
    {
        m_display.terminate();
        m_display.waitForFinished(10000);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_name);
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

    // True once a window of that class exists.
    bool waitForWindow(const QString& windowClass, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return hasWindow(windowClass); }, timeoutMs);
    }

    // The tray icon is the first and only one: the middle of the first slot,
    // once a viewable window of the server's covers it. A click of the
    // middle button (which the icon ignores) goes first: a click never makes
    // a double click with the one before, however soon it follows.
    void clickIcon(int button)
    {
        QVERIFY(QTest::qWaitFor([this] { return iconShown(); }, 20000));
        xdotool({"mousemove", "12", "16", "click", "2", "click", QString::number(button)});
    }
    void keys(const QStringList& names) { xdotool(QStringList{"key", "--delay", "100"} + names); }

private:
    bool hasWindow(const QString& windowClass)
    {
        return !xdotool({"search", "--class", windowClass}).trimmed().isEmpty();
    }

    static QString report(QProcess& process)
    {
        const QString state = process.state() == QProcess::NotRunning
                                  ? QString("ended with %1").arg(process.exitCode())
                                  : QString("running");
        return state + ", said: " + QString::fromUtf8(process.readAllStandardError()).trimmed();
    }

    bool iconShown()
    {
        const QByteArray ids = xdotool({"search", "--onlyvisible", "--class", "corvane"});
        for (const QByteArray& id : ids.split('\n'))
        {
            if (id.trimmed().isEmpty())
                continue;
            // "X=..", "Y=..", "WIDTH=..", "HEIGHT=..", one a line.
            QMap<QByteArray, int> shape;
            for (const QByteArray& line : xdotool({"getwindowgeometry", "--shell", id.trimmed()}).split('\n'))
            {
                const QList<QByteArray> pair = line.trimmed().split('=');
                if (pair.size() == 2)
                    shape[pair.at(0)] = pair.at(1).toInt();
            }
            if (shape.value("X") <= 12 && shape.value("Y") <= 16 &&
                shape.value("X") + shape.value("WIDTH") > 12 && shape.value("Y") + shape.value("HEIGHT") > 16)
                return true;
        }
        return false;
    }

    QByteArray xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start("xdotool", arguments);
        tool.waitForFinished(10000);
        return tool.readAllStandardOutput();
    }

    QProcess m_display;
    QProcess m_tray;
    QString m_name;
};

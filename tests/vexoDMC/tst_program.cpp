// The vexoscope program itself, run as a process under the test display:
// with a media server already listening it starts no server program, its
// probe connects, and with "log/logging" true every start-up step writes its
// start and success lines to the "main" log, in order. With the real media
// server, a user's clicks (through the X server, at the places of the
// program's layout) sign in locally; Exit shows the close question, Cancel
// keeps the program, and OK from the title bar's close button with the box
// ticked ends the media server and the program, both with exit code 0.
#include "DisplayServer.h"
#include "FreePort.h"
#include "ProgramWindows.h"
#include "ServerRun.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void startsWithServerListening()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.path() + "/bin";
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(root.path() + "/etc"));
        QVERIFY(QFile::copy(QString(CORVANE_BINARY_DIR) + "/bin/vexoscope", bin + "/vexoscope"));
        QFile::setPermissions(bin + "/vexoscope", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile standIn(bin + "/corvane");
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\necho started > \"$PWD/standin-started\"\n");
        standIn.close();
        QFile::setPermissions(bin + "/corvane", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, freeTcpPort()));
        {
            QSettings stored(root.path() + "/etc/vexoDesktopMediaClient.conf", QSettings::IniFormat);
            stored.setValue("server/port", server.serverPort());
            stored.setValue("log/logging", true);
        }

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (!env.contains("DISPLAY"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(bin);
        program.start(bin + "/vexoscope", QStringList());
        QVERIFY(program.waitForStarted(10000));

        QVERIFY(server.waitForNewConnection(30000));
        QTcpSocket* probe = server.nextPendingConnection();
        QVERIFY(probe);

        const QString logs = root.path() + "/var/log/vexoDMC/main";
        const QStringList steps = {"About to init VLC",
                                   "VLC inited successfuly",
                                   "About to init qml types",
                                   "Qml types inited successfuly",
                                   "About to init VEXO client network",
                                   "Vexo Client network inited successfuly",
                                   "About to init Qml engine",
                                   "Vexo Qml engine inited successfuly",
                                   "About to init server"};
        QStringList lines;
        QString missing;
        QTRY_VERIFY2_WITH_TIMEOUT((lines = logMessages(logs), containsInOrder(lines, steps, &missing)),
                                  qPrintable("missing: " + missing), 20000);
        // The probe connected at once: no server program was started.
        QVERIFY(!lines.contains("Server inited successfuly"));
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(!QFile::exists(bin + "/standin-started"));
    }

    void exitQuestionStopsServerAndProgram()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the X test display");
        ServerRun server;
        QVERIFY(server.valid());
        const quint16 port = freeTcpPort();
        server.writeSettings({{"p2pServer/port", freeTcpPort()}}); // no relay here
        QVERIFY(server.startQuietOn(port));
        const QString bin = server.path("bin");
        QVERIFY(QFile::copy(QString(CORVANE_BINARY_DIR) + "/bin/vexoscope", bin + "/vexoscope"));
        QFile::setPermissions(bin + "/vexoscope", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QSettings stored(server.path("etc/vexoDesktopMediaClient.conf"), QSettings::IniFormat);
            stored.setValue("server/port", port);
        }
        QProcess program;
        program.setProcessEnvironment(clientEnvironment());
        program.setWorkingDirectory(bin);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(bin + "/vexoscope", QStringList());
        QVERIFY(program.waitForStarted(10000));

        QString why;
        const QString main = ProgramWindows::signIn(0, &why);
        QVERIFY2(!main.isEmpty(), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::shownWindowNamed("^Quendra$").isEmpty(), 10000);

        // Exit sits at the right of the header, below the 42 pixel title bar.
        QRect g = DisplayServer::geometry(main);
        QVERIFY(g.width() >= 1024);
        click(g.topLeft() + QPoint(g.width() - 6 - 40, 42 + 35));
        QString question;
        QTRY_VERIFY_WITH_TIMEOUT(!(question = DisplayServer::shownWindowNamed("^Confirm close$")).isEmpty(),
                                 10000);
        QRect q = DisplayServer::geometry(question);
        QCOMPARE(q.width(), 430);
        // Centred on the main window.
        QVERIFY(qAbs(q.center().x() - g.center().x()) <= 2 && qAbs(q.center().y() - g.center().y()) <= 2);
        // Cancel: the rightmost button (110 wide, 10 from the edges).
        click(q.topLeft() + QPoint(q.width() - 10 - 55, q.height() - 10 - 17));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::shownWindowNamed("^Confirm close$").isEmpty(), 10000);

        // The title bar's close button (65 wide, at the right end), then OK
        // (left of Cancel, 5 apart) with the box ticked as it comes.
        click(g.topLeft() + QPoint(g.width() - 32, 21));
        QTRY_VERIFY_WITH_TIMEOUT(!(question = DisplayServer::shownWindowNamed("^Confirm close$")).isEmpty(),
                                 10000);
        // The question again: the program handled input after Cancel, so
        // Cancel had kept it running, its main window shown.
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(!DisplayServer::shownWindowNamed("^Quendra 6\\.3$").isEmpty());
        q = DisplayServer::geometry(question);
        click(q.topLeft() + QPoint(q.width() - 10 - 110 - 5 - 55, q.height() - 10 - 17));
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 20000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(server.waitExit(60000), 0);
    }

private:
    static QProcessEnvironment clientEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return env;
    }
    // A user's left click at a screen position (a step aside first, so that
    // the synchronous move always sees the pointer move). The clicks after
    // the sign-in are at places apart: none makes a double click.
    static void click(const QPoint& at) { QVERIFY(DisplayServer::syncClick(at)); }

    static QStringList logMessages(const QString& folder)
    {
        static const QRegularExpression lineRe(R"(\[main\] \[\w\] (.*)\.\r?$)");
        QStringList messages;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({"*.txt"}, QDir::Files, QDir::Name))
        {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n'))
            {
                const auto m = lineRe.match(QString::fromUtf8(line));
                if (m.hasMatch())
                    messages << m.captured(1);
            }
        }
        return messages;
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"

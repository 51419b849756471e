// The vexoscope program itself, run as a process under the test display:
// with a media server already listening it starts no server program, its
// probe connects, and with "log/logging" true every start-up step writes its
// start and success lines to the "main" log, in order.
#include "FreePort.h"
#include "ServerRun.h"

#include <QProcess>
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

private:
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

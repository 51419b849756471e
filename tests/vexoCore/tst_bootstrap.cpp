#include "vexoCore/BootstrapBase.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

namespace
{
struct Boot : VexoCore::BootstrapBase
{
    using BootstrapBase::initMainLog;
    using BootstrapBase::initSetting;
};

QStringList logFiles(const QString& folder) { return QDir(folder).entryList({"*.txt"}, QDir::Files); }
} // namespace

class TestBootstrap : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        spdlog::drop("main");
        SpSingleton<VexoCore::SettingsSimple>::resetForTests();
    }

    void metaTypesRegistered()
    {
        Boot::init("Bootstrapping test ...");
        QVERIFY(QMetaType::type("DTO") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("VexoCore::DTO") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("SpDto") != QMetaType::UnknownType);
    }

    void existingKeySurvivesDefaultsFillMissing()
    {
        QTemporaryDir app;
        const QString etc = app.filePath("etc");
        QDir().mkpath(etc);
        {
            QFile f(etc + "/corvane.conf");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[server]\nport=1234\n");
        }
        Boot::initSetting(etc, "corvane.conf");
        auto* s = SpSingleton<VexoCore::SettingsSimple>::instance();
        s->initSettingParams({{"server/port", 59351}, {"server/isFirstRun", true}, {"db/drvname", "QSQLITE"}});
        s->sync();
        QCOMPARE(s->value("server/port").toInt(), 1234);
        QCOMPARE(s->value("server/isFirstRun").toBool(), true);
        QCOMPARE(s->value("db/drvname").toString(), QString("QSQLITE"));
        QVERIFY(!s->value("missing/key").isValid());
        QVERIFY(!s->value("missing/key").toBool());

        // Secrets live here: folder and file are owner-only.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(etc).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(::stat(QFile::encodeName(etc + "/corvane.conf").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // A second initSetting with another path keeps the first file.
        Boot::initSetting(app.filePath("other"), "x.conf");
        QCOMPARE(SpSingleton<VexoCore::SettingsSimple>::instance()->fileName(), etc + "/corvane.conf");
    }

    void mainLogWritesPatternLines()
    {
        QTemporaryDir app;
        Boot::initSetting(app.filePath("etc"), "t.conf");
        SpSingleton<VexoCore::SettingsSimple>::instance()->setValue("log/logging", true);
        const QString folder = app.filePath("var/log/vexoDMS/main");
        Boot::initMainLog(folder);
        spdlog::get("main")->debug("hidden debug");
        spdlog::get("main")->info("second line");
        spdlog::get("main")->flush();

        const QStringList files = logFiles(folder);
        QCOMPARE(files.size(), 1);
        const QRegularExpression nameRe(R"(^\d{4}_\d{2}_\d{2} \d{2}_\d{2}_\d{2}_\d{4}-\d{2}-\d{2}\.txt$)");
        QVERIFY2(nameRe.match(files.first()).hasMatch(), qPrintable(files.first()));
        QFile f(folder + "/" + files.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.size() >= 3);
        const QRegularExpression lineRe(
            R"(^\[\d+\] \[\d{2}:\d{2}:\d{2}:\d{3}\.\d{6} [+-]\d{2}:\d{2}\] \[thread \d+\] \[main\] \[I\] (.*)\.\r$)");
        auto first = lineRe.match(QString::fromUtf8(lines.at(0)));
        QVERIFY2(first.hasMatch(), lines.at(0).constData());
        QCOMPARE(first.captured(1), QString("main log instance inited successfully"));
        auto second = lineRe.match(QString::fromUtf8(lines.at(1)));
        QVERIFY2(second.hasMatch(), lines.at(1).constData());
        QCOMPARE(second.captured(1), QString("second line"));
    }

    void loggingOffLeavesFileEmpty()
    {
        QTemporaryDir app;
        Boot::initSetting(app.filePath("etc"), "t.conf");
        SpSingleton<VexoCore::SettingsSimple>::instance()->setValue("log/logging", false);
        const QString folder = app.filePath("log");
        Boot::initMainLog(folder);
        spdlog::get("main")->error("not written");
        spdlog::get("main")->flush();
        const QStringList files = logFiles(folder);
        QCOMPARE(files.size(), 1);
        QCOMPARE(QFileInfo(folder + "/" + files.first()).size(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestBootstrap)
#include "tst_bootstrap.moc"

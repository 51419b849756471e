/*
 * Checks application start-up against the real file system: installation folders, owner-only
 * files, settings, the main log, and the bounds on the number and size of log files. Tests that
 * need files use a temporary folder of their own and judge the outcome from the names, modes and
 * contents on disk. The settings object and the "main" logger are shared by the whole process, so
 * cleanup() has to clear them between tests. Settings come first, then the log keys in them, then
 * initMainLog, which acts on those keys. The rotation and cap tests feed stamped messages straight
 * to a sink, so days pass without waiting.
 */
#include "vexoCore/BootstrapBase.h"
#include "vexoCore/CappedFileSink.h"
#include "vexoCore/LogFileRetention.h"
#include "vexoCore/PrivateFiles.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

namespace
{
// Names two set-up steps of the base again, where they are public, so that a test can run either
// one alone and with its own folder.
struct Boot : VexoCore::BootstrapBase
{
    using BootstrapBase::initMainLog;
    using BootstrapBase::initSetting;
};

// Bare names, not paths; a folder that does not exist gives an empty list.
QStringList logFiles(const QString& folder)
{
    return QDir(folder).entryList({"*.txt"}, QDir::Files);
}

// An empty file of that name in the folder.
void touch(const QString& folder, const QString& name)
{
    // Opening for writing is what makes the file; the destructor closes it on return.
    QFile f(folder + "/" + name);
    f.open(QIODevice::WriteOnly);
}

// Daily file names of earlier runs: run "a" started 40 days ago and ran 20
// days, run "b" started 20 days ago and ran until yesterday.
QStringList earlierRuns()
{
    // Today has no file in the list, so the file a test opens itself comes on top of these 40.
    const QDate today = QDate::currentDate();
    QStringList names;
    for (int back = 40; back >= 1; --back)
    {
        // Back 40 to 21 gives the 20 files of run "a", back 20 to 1 the 20 files of run "b".
        // Within a run the start part stays the same and only the day part moves on.
        const QString start = back > 20 ? today.addDays(-40).toString("yyyy_MM_dd") + " 08_00_00"
                                        : today.addDays(-20).toString("yyyy_MM_dd") + " 09_30_00";
        names << start + "_" + today.addDays(-back).toString("yyyy-MM-dd") + ".txt";
    }
    return names; // oldest first
}

// Folder listings and the expected lists are put together in different orders; sorting both
// compares them by content alone, and a missing or extra name still shows.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}
} // namespace

// Qt Test runs each private slot as a test, apart from cleanup() and the slots ending in _data,
// which fill the table of rows for the slot of the same name.
class TestBootstrap : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Runs after each test function and each data row. spdlog throws when a name is registered
        // twice, so "main" must go before the next initMainLog; dropping a name that is not there
        // does nothing.
        spdlog::drop("main");
        // initSetting keeps the first file it was given. Without this reset the next test would go
        // on with settings from a temporary folder that is already gone.
        SpSingleton<VexoCore::SettingsSimple>::resetForTests();
    }

    void installationFoldersFollowAMovedRoot()
    {
        const QString appDir = QCoreApplication::applicationDirPath();
        // Without an override the root is derived from the program's own folder, one level up, and
        // the text keeps its "/.." unresolved. Once a root is set, the program folder is that root
        // plus "/bin".
        QCOMPARE(VexoCore::BootstrapBase::rootFolder(), appDir + "/..");
        QCOMPARE(VexoCore::BootstrapBase::programFolder(), appDir);
        VexoCore::BootstrapBase::setRootFolder("/tmp/moved");
        QCOMPARE(VexoCore::BootstrapBase::rootFolder(), QString("/tmp/moved"));
        QCOMPARE(VexoCore::BootstrapBase::programFolder(), QString("/tmp/moved/bin"));
        // An empty root takes the override back. The override is static, so it would otherwise
        // outlive this test.
        VexoCore::BootstrapBase::setRootFolder(QString());
        QCOMPARE(VexoCore::BootstrapBase::programFolder(), appDir);
    }

    // A written private file is owner-only whatever it was before, and its
    // old content is gone; a missing folder is made owner-only.
    void privateFileIsOwnerOnlyWithItsNewContent()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath("existing");
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Longer than the later "new", so a write that did not cut the file first would leave
            // a tail of this text behind.
            f.write("an older and longer content");
        }
        // Mode 0604, readable by others, so the 0600 found below can only come from the write
        // having tightened it.
        QVERIFY(QFile::setPermissions(existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(VexoCore::PrivateFiles::writePrivateFile(existing, "new"));
        const QString fresh = dir.filePath("sub/fresh");
        QVERIFY(VexoCore::PrivateFiles::writePrivateFile(fresh, "{}"));
        for (const QString& path : {existing, fresh})
        {
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            // The mask drops the file type bits that st_mode carries beside the permissions.
            QCOMPARE(info.st_mode & 0777, 0600u);
        }
        struct stat folder;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("sub")).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, 0700u);
        QFile f(existing);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
    }

    // A new private file is owner-only whatever the file mode mask, and
    // nothing at its name (a file, a link to a file, a link to no file) is
    // written, reused or made through.
    void newPrivateFileIsNewAndOwnerOnly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // With no mask the mode on disk is just what the creating call asked for; a usual mask
        // could hide a request that was too wide. The mask belongs to the whole process, hence the
        // old value is kept to be put back.
        const mode_t mask = ::umask(0);
        const QString fresh = dir.filePath("fresh");
        {
            QFile file;
            QString error;
            QVERIFY2(VexoCore::PrivateFiles::createNewPrivateFile(fresh, file, &error), qPrintable(error));
            QVERIFY(file.isOpen() && file.isWritable());
            QCOMPARE(file.write("new"), qint64(3));
        }
        ::umask(mask);
        struct stat info;
        // lstat does not follow links, so the checks below are about the name itself and not about
        // something it points to.
        QCOMPARE(::lstat(QFile::encodeName(fresh).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0600u);

        const QString target = dir.filePath("target");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        const QString link = dir.filePath("link");
        const QString dangling = dir.filePath("dangling");
        QVERIFY(QFile::link(target, link));
        QVERIFY(QFile::link(dir.filePath("none"), dangling));
        // Three ways for a name to be taken: the regular file made above, a link to a file with
        // content, and a link whose target does not exist.
        for (const QString& taken : {fresh, link, dangling})
        {
            QFile file;
            QString error;
            QVERIFY(!VexoCore::PrivateFiles::createNewPrivateFile(taken, file, &error));
            QVERIFY(!file.isOpen());
            // The reason matters too: the refusal must come from the name being taken and not from
            // some other failure.
            QVERIFY2(error.contains("exists"), qPrintable(error));
        }
        // Opening a dangling link for writing in the ordinary way would create its target, so the
        // target must still be absent.
        QVERIFY(!QFile::exists(dir.filePath("none")));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("kept"));
    }

    void metaTypesRegistered()
    {
        Boot::init("Bootstrapping test ...");
        // QMetaType finds types by the exact text of the name, so the short and the qualified
        // spelling each need their own registration.
        QVERIFY(QMetaType::type("DTO") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("VexoCore::DTO") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("SpDto") != QMetaType::UnknownType);
    }

    void existingKeySurvivesDefaultsFillMissing()
    {
        QTemporaryDir app;
        const QString etc = app.filePath("etc");
        // The folder is made here with the default mode, so the owner-only mode checked further
        // down has to be set on a folder that already existed.
        QDir().mkpath(etc);
        {
            QFile f(etc + "/corvane.conf");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[server]\nport=1234\n");
        }
        Boot::initSetting(etc, "corvane.conf");
        auto* s = SpSingleton<VexoCore::SettingsSimple>::instance();
        // server/port is already 1234 in the file, so the default 59351 must lose; the other two
        // keys are absent and take their defaults.
        s->initSettingParams(
            {{"server/port", 59351}, {"server/isFirstRun", true}, {"db/drvname", "QSQLITE"}});
        s->sync();
        QCOMPARE(s->value("server/port").toInt(), 1234);
        QCOMPARE(s->value("server/isFirstRun").toBool(), true);
        QCOMPARE(s->value("db/drvname").toString(), QString("QSQLITE"));
        QVERIFY(!s->value("missing/key").isValid());
        // An absent key gives an invalid QVariant, which converts to false, so a switch nobody has
        // set reads as off.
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
        // Must leave no trace: "second line" is expected right after the opening line, at index 1.
        spdlog::get("main")->debug("hidden debug");
        spdlog::get("main")->info("second line");
        spdlog::get("main")->flush();

        const QStringList files = logFiles(folder);
        QCOMPARE(files.size(), 1);
        // The start time of the run, an underscore, then the day the file is for; the two dates
        // use different separators.
        const QRegularExpression nameRe(R"(^\d{4}_\d{2}_\d{2} \d{2}_\d{2}_\d{2}_\d{4}-\d{2}-\d{2}\.txt$)");
        QVERIFY2(nameRe.match(files.first()).hasMatch(), qPrintable(files.first()));
        QFile f(folder + "/" + files.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // Lines end with a line feed alone.
        QVERIFY(!text.contains('\r'));
        const QList<QByteArray> lines = text.split('\n');
        // The text ends with a line feed, so two lines split into three parts, the last one empty.
        QVERIFY(lines.size() >= 3);
        // The full stop stands outside the captured group: the log's pattern adds it, since
        // "second line" was passed without one.
        const QRegularExpression lineRe(
            R"(^\[\d+\] \[\d{2}:\d{2}:\d{2}:\d{3}\.\d{6} [+-]\d{2}:\d{2}\] \[thread \d+\] \[main\] \[I\] (.*)\.$)");
        auto first = lineRe.match(QString::fromUtf8(lines.at(0)));
        QVERIFY2(first.hasMatch(), lines.at(0).constData());
        QCOMPARE(first.captured(1), QString("main log instance inited successfully"));
        auto second = lineRe.match(QString::fromUtf8(lines.at(1)));
        QVERIFY2(second.hasMatch(), lines.at(1).constData());
        QCOMPARE(second.captured(1), QString("second line"));
    }

    // With logging off nothing is written and no file (nor folder) is made;
    // turned on at run time, the first line makes the file.
    void loggingOffMakesNoFile()
    {
        QTemporaryDir app;
        Boot::initSetting(app.filePath("etc"), "t.conf");
        SpSingleton<VexoCore::SettingsSimple>::instance()->setValue("log/logging", false);
        const QString folder = app.filePath("log");
        Boot::initMainLog(folder);
        // The logger exists even with logging off, so callers need no null check; its level holds
        // back even errors.
        spdlog::get("main")->error("not written");
        spdlog::get("main")->flush();
        QVERIFY(!QFileInfo::exists(folder));
        spdlog::get("main")->set_level(spdlog::level::info);
        spdlog::get("main")->info("written");
        spdlog::get("main")->flush();
        const QStringList files = logFiles(folder);
        QCOMPARE(files.size(), 1);
        QFile file(folder + "/" + files.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // "not written" contains "written" as well, so the first test alone would pass on the
        // wrong line.
        QVERIFY2(text.contains("written") && !text.contains("not written"), text.constData());
    }

    // The folder keeps the newest files of all runs: at start-up and at each
    // midnight the oldest beyond the bound go; other files stay.
    void dailyFilesBeyondTheBoundAreRemovedAtRotation()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QStringList old = earlierRuns();
        for (const QString& name : old)
            touch(folder, name);
        // Near misses that must survive: no dates at all, the right form with another extension,
        // and a start day without a time or a file day.
        const QStringList others = {"notes.txt", "2020_01_01 00_00_00_2020-01-01.log", "2020_01_01.txt"};
        for (const QString& name : others)
            touch(folder, name);

        const QString start = QDateTime::currentDateTime().toString("yyyy_MM_dd hh_mm_ss");
        auto sink = VexoCore::LogFileRetention::dailySink(folder + "/" + start + ".txt", 5);
        const QString first = QFileInfo(QString::fromStdString(sink->filename())).fileName();
        // The sink puts the day between the given name and its extension, so only the beginning is
        // known here.
        QVERIFY(first.startsWith(start + "_"));
        // Opening the first file: it and the 4 newest of the earlier runs.
        QCOMPARE(sorted(QDir(folder).entryList(QDir::Files)),
                 sorted(others + old.mid(36) + QStringList{first}));

        // A message stamped two days later rotates into a new file.
        const auto later = spdlog::log_clock::now() + std::chrono::hours(48);
        // The message is built by hand because a logger would stamp it with the present time, and
        // the stamp is what makes the sink rotate.
        sink->log(
            spdlog::details::log_msg(later, spdlog::source_loc{}, "main", spdlog::level::info, "later"));
        sink->flush();
        const QString second = QFileInfo(QString::fromStdString(sink->filename())).fileName();
        // Taken from the stamp itself, as 48 hours on need not be two calendar days on when the
        // clocks change in between.
        const QDate laterDay =
            QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(later.time_since_epoch()).count())
                .date();
        QCOMPARE(second, start + "_" + laterDay.toString("yyyy-MM-dd") + ".txt");
        // Still five log files: the two of this run and the three newest earlier ones, from index
        // 37 on.
        QCOMPARE(sorted(QDir(folder).entryList(QDir::Files)),
                 sorted(others + old.mid(37) + QStringList{first, second}));
    }

    // The cap holds for each day's file: the file of the day after a capped
    // day stops at the cap again, with one notice of its own, whichever
    // lines filled the day before (ordinary ones stop short of the reserve,
    // warnings use it up). The sink's clock is the time stamp of each
    // message.
    void logCapHoldsOnEachDay_data()
    {
        QTest::addColumn<int>("firstWarning"); // lines before it are info lines
        // A line is 36 bytes with its line feed, so 100 lines make 3600 against a cap of 2000. In
        // the row with 60, the info lines alone come to 2160 and are cut off before the first
        // warning arrives.
        QTest::newRow("info lines") << 100;
        QTest::newRow("warning lines") << 0;
        QTest::newRow("info beyond its share, then warnings") << 60;
    }
    void logCapHoldsOnEachDay()
    {
        QFETCH(int, firstWarning);
        constexpr qint64 Cap = 2000;
        QTemporaryDir dir;
        const QString start = QDateTime::currentDateTime().toString("yyyy_MM_dd hh_mm_ss");
        auto sink = VexoCore::CappedFileSink::dailySink(dir.filePath(start + ".txt"), 0, Cap);
        // Message text only, so that the size of a line is known and does not depend on time or
        // thread.
        sink->set_pattern("%v");
        const auto at = [](const QDateTime& time)
        {
            return spdlog::log_clock::time_point(std::chrono::duration_cast<spdlog::log_clock::duration>(
                std::chrono::milliseconds(time.toMSecsSinceEpoch())));
        };
        const QDateTime now = QDateTime::currentDateTime();
        // Noon keeps the second day's stamps, which run up to 99 ms on, well away from midnight.
        const QList<QDateTime> days{now, QDateTime(now.date().addDays(1), QTime(12, 0))};
        for (int day = 0; day < days.size(); ++day)
            for (int line = 0; line < 100; ++line)
            {
                const std::string text =
                    QString("day %1 line %2 ").arg(day).arg(line, 3, 10, QLatin1Char('0')).toStdString() +
                    std::string(20, 'x');
                sink->log(spdlog::details::log_msg(
                    at(days[day].addMSecs(line)), spdlog::source_loc{}, "main",
                    line < firstWarning ? spdlog::level::info : spdlog::level::warn, text));
            }
        sink->flush();

        // Both names share the start part, so sorting orders them by day and files[0] belongs to
        // days[0].
        const QStringList files = sorted(logFiles(dir.path()));
        QCOMPARE(files.size(), 2);
        for (int day = 0; day < 2; ++day)
        {
            QVERIFY(files[day].endsWith(days[day].date().toString("yyyy-MM-dd") + ".txt"));
            QFile file(dir.filePath(files[day]));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            QVERIFY2(text.size() <= Cap + 200, qPrintable(QString::number(text.size())));
            QCOMPARE(text.count("The log file has reached its cap of 2000 bytes"), 1);
            QVERIFY(text.startsWith(QString("day %1 line 000 ").arg(day).toUtf8()));
            QVERIFY(!text.contains(QString("day %1 line 099").arg(day).toUtf8()));
        }
    }

    // "log/maxFiles" is read with its default and never written; start-up
    // prunes with it.
    void maxFilesSettingIsReadNotWritten_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");
        // An invalid QVariant stands for a key that is not set at all; the test then skips the
        // setValue.
        QTest::newRow("missing") << QVariant() << 30;
        QTest::newRow("three") << QVariant("3") << 3;
        QTest::newRow("zero keeps all") << QVariant("0") << 0;
        QTest::newRow("negative keeps all") << QVariant("-4") << 0;
        QTest::newRow("not a number") << QVariant("many") << 30;
    }
    void maxFilesSettingIsReadNotWritten()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        QTemporaryDir app;
        Boot::initSetting(app.filePath("etc"), "t.conf");
        auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
        settings->setValue("log/logging", true);
        if (value.isValid())
            settings->setValue("log/maxFiles", value);
        QCOMPARE(VexoCore::LogFileRetention::maxFilesSetting(), expected);

        const QString folder = app.filePath("log");
        QDir().mkpath(folder);
        const QStringList old = earlierRuns();
        for (const QString& name : old)
            touch(folder, name);
        Boot::initMainLog(folder);
        // With no bound the 40 earlier files and the new one all stay, 41 in total.
        const int kept = expected > 0 ? expected : old.size() + 1;
        QCOMPARE(logFiles(folder).size(), kept);
        // A bound of one would leave the new file alone; with a larger bound or none, yesterday's
        // file must be among those kept.
        QVERIFY(logFiles(folder).contains(old.last()) || expected == 1);
        settings->sync();
        // The key may be there only if this test put it there.
        QCOMPARE(settings->contains("log/maxFiles"), value.isValid());
    }
};

// Provides the QCoreApplication that applicationDirPath() needs, without a display.
QTEST_GUILESS_MAIN(TestBootstrap)
#include "tst_bootstrap.moc"

// The row-write journal on its own, on a real disk, without a database:
// damaged journals give every whole entry whatever line the damage hits; a
// pathological line is read in time linear in its length; a journal or a
// cut-short save that is a named pipe (or a link to one) is not waited on; a
// save cut short by a kill is settled at the next load (whole: it is the
// journal; cut short: its whole writes are read too and it is kept aside);
// a save never writes through a link or into a file planted at its
// temporary name.
#include "LogCapture.h"

#include "vexoDMS/RowWriteJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Corvane::RowWriteJournal;

namespace
{
constexpr int EntryCount = 8;

// Entries as the recording handler writes them: an event's start and end
// for each recording.
QJsonArray entriesOf(const QString& prefix, int count = EntryCount)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i)
    {
        const QString uuid = QString("{%1-%2}").arg(prefix).arg(i / 2);
        QJsonObject dto{{"archiveUuid", uuid}, {"ctxProducerKey", "{journal}"}};
        if (i % 2 == 0)
        {
            dto.insert("dtStart", double(1765600000000 + i * 1000));
            dto.insert("filePath", QString("/var/video/events/2026_12_12/%1.flv").arg(uuid));
        }
        else
            dto.insert("dtEnd", double(1765600000000 + i * 1000));
        entries.append(QJsonObject{{"dto", dto}, {"type", 2}, {"start", i % 2 == 0}, {"detected", false}});
    }
    return entries;
}

QJsonArray slice(const QJsonArray& entries, int from, int to)
{
    QJsonArray part;
    for (int i = from; i < to; ++i)
        part.append(entries.at(i));
    return part;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The text a save writes for the entries.
QByteArray journalText(const QJsonArray& entries)
{
    QTemporaryDir folder;
    RowWriteJournal journal(folder.path());
    return journal.save(entries) ? readAll(journal.path()) : QByteArray();
}

bool isFifo(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A load on a thread of its own, so that a load that blocks (on a named
// pipe, or for hours on a pathological line) fails an assertion of the test
// instead of hanging it.
class WatchedLoad
{
public:
    explicit WatchedLoad(const QString& folder) : m_state(std::make_shared<State>())
    {
        std::shared_ptr<State> state = m_state;
        std::thread(
            [state, folder]
            {
                RowWriteJournal journal(folder);
                state->entries = journal.load(&state->error);
                state->done = true;
            })
            .detach();
    }
    // Waits generously: a load that finishes takes a small part of it on
    // the busiest machine.
    bool finished(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_state->done && waited.elapsed() < timeoutMs)
            QTest::qWait(20);
        return m_state->done;
    }
    QJsonArray entries() const { return m_state->entries; }
    QString error() const { return m_state->error; }

private:
    struct State
    {
        std::atomic<bool> done{false};
        QJsonArray entries;
        QString error;
    };
    std::shared_ptr<State> m_state;
};
} // namespace

class TestRowWriteJournal : public QObject
{
    Q_OBJECT

    // The files in the folder whose names begin with the prefix, links and
    // pipes among them.
    static QStringList named(const QString& folder, const QString& prefix)
    {
        return QDir(folder).entryList(
            {prefix + "*"}, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    // A journal of eight entries, one on each line between "[" and "]", with
    // the given entry lines damaged: every entry not lost with its line is
    // read, in order, and the damaged file is kept aside as it was, named in
    // the log with the counts.
    void damagedLinesCostOnlyThemselves_data()
    {
        QTest::addColumn<QList<int>>("damaged"); // the entries whose lines are damaged
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QList<int>>("lost"); // the entries not read
        QTest::newRow("first line cut") << QList<int>{0} << "cut" << QList<int>{0};
        QTest::newRow("middle line cut") << QList<int>{4} << "cut" << QList<int>{4};
        QTest::newRow("last line cut, the list's end kept") << QList<int>{7} << "cut" << QList<int>{7};
        QTest::newRow("file cut in the last line") << QList<int>{7} << "end" << QList<int>{7};
        QTest::newRow("several lines cut") << QList<int>{1, 3, 6} << "cut" << QList<int>{1, 3, 6};
        QTest::newRow("first and last lines overwritten")
            << QList<int>{0, 7} << "overwritten" << QList<int>{0, 7};
        QTest::newRow("every other line overwritten")
            << QList<int>{0, 2, 4, 6} << "overwritten" << QList<int>{0, 2, 4, 6};
        QTest::newRow("a quote left open in the first line") << QList<int>{0} << "quote" << QList<int>{0};
        QTest::newRow("a stray closing brace in the middle") << QList<int>{3} << "close" << QList<int>{3};
        QTest::newRow("braces opened inside a line's entry") << QList<int>{2} << "open" << QList<int>{2};
        // A whole entry behind damaged bytes on its line is read.
        QTest::newRow("braces before a line's entry") << QList<int>{2} << "braces" << QList<int>{};
        QTest::newRow("two lines run together") << QList<int>{5} << "joined" << QList<int>{5};
    }
    void damagedLinesCostOnlyThemselves()
    {
        QFETCH(QList<int>, damaged);
        QFETCH(QString, damage);
        QFETCH(QList<int>, lost);
        const QJsonArray entries = entriesOf("dmg");
        QList<QByteArray> lines = journalText(entries).split('\n');
        QCOMPARE(lines.size(), EntryCount + 3); // "[", the entries, "]", nothing after the last newline
        for (int entry : damaged)
        {
            QByteArray& line = lines[entry + 1];
            if (damage == "cut" || damage == "end")
                line.truncate(line.size() / 2);
            else if (damage == "overwritten")
                line.replace(line.size() / 3, 12, "\x01\xff#garbage#\x7f");
            else if (damage == "quote")
                line.insert(line.indexOf("archiveUuid") + 14, '"');
            else if (damage == "close")
                line.insert(line.indexOf("\"type\""), "}");
            else if (damage == "open")
                line.insert(line.indexOf("\"dto\""), "{{{[");
            else if (damage == "braces")
                line.prepend("{{{[");
            else if (damage == "joined")
            {
                // This entry's end and its newline gone: the next entry,
                // whole, follows on the same line.
                line.chop(3);
                line += lines[entry + 2];
                lines.removeAt(entry + 2);
            }
        }
        if (damage == "end")
            lines = lines.mid(0, EntryCount + 1); // nothing after the cut
        const QByteArray text = lines.join('\n');

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        RowWriteJournal journal(folder.path());
        QVERIFY(writeAll(journal.path(), text));
        LogCapture log;
        const QJsonArray loaded = journal.load();

        QJsonArray expected;
        for (int i = 0; i < EntryCount; ++i)
            if (!lost.contains(i))
                expected.append(entries.at(i));
        QVERIFY2(loaded == expected, QJsonDocument(loaded).toJson(QJsonDocument::Compact).constData());
        const QStringList aside = named(folder.path(), "rowWrites.journal.damaged-");
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(folder.filePath(aside.first())), text);
        QVERIFY(!QFile::exists(journal.path()));
        const QString said =
            QString("the %1 whole row writes in it are read, %2 damaged lines are left out; it is "
                    "kept for the administrator as '%3'")
                .arg(expected.size())
                .arg(damaged.size())
                .arg(folder.filePath(aside.first()));
        QVERIFY2(log.count(said) == 1, qPrintable(said + "\n" + log.lines().join("\n")));
    }

    // A journal with a pathological line amid whole ones: read in one pass
    // (a load that rescans the line from each brace takes hours for these;
    // read in one pass, a small part of the wait).
    void pathologicalLineIsReadInOnePass_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<int>("repeat");
        QTest::newRow("4 MiB of {") << QByteArray("{") << 4 * 1024 * 1024;
        QTest::newRow("quoted braces") << QByteArray("{\"{") << 1024 * 1024;
        QTest::newRow("small objects in open ones") << QByteArray("{\"a\":{}") << 600 * 1024;
    }
    void pathologicalLineIsReadInOnePass()
    {
        QFETCH(QByteArray, unit);
        QFETCH(int, repeat);
        const QJsonArray entries = entriesOf("deep");
        QList<QByteArray> lines = journalText(entries).split('\n');
        lines.insert(1 + EntryCount / 2, unit.repeated(repeat));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(writeAll(RowWriteJournal(folder.path()).path(), lines.join('\n')));
        WatchedLoad load(folder.path());
        QVERIFY2(load.finished(60000), "the load of the journal did not end within 60 s");
        QCOMPARE(load.entries(), entries);
        QCOMPARE(named(folder.path(), "rowWrites.journal.damaged-").size(), 1);
    }

    // A named pipe, or a link to one, where the journal or a save cut short
    // lies: the load does not wait for a writer, says what the file is, puts
    // it aside and reads the rest; a folder where the journal lies too.
    void namedPipeIsNotWaitedOn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("said");
        QTest::newRow("journal a named pipe") << "rowWrites.journal" << false << "it is a named pipe";
        QTest::newRow("journal a link to a named pipe")
            << "rowWrites.journal" << true << "it is a named pipe";
        QTest::newRow("save cut short a named pipe")
            << "rowWrites.journal.new" << false << "it is a named pipe";
        QTest::newRow("save cut short a link to a named pipe")
            << "rowWrites.journal.new" << true << "it is a symbolic link";
        QTest::newRow("journal a folder") << "rowWrites.journal" << false << "it is a folder";
    }
    void namedPipeIsNotWaitedOn()
    {
        QFETCH(QString, name);
        QFETCH(bool, link);
        QFETCH(QString, said);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(name);
        const QString pipe = link ? folder.filePath("elsewhere") : path;
        // Beside a save cut short, the journal holds writes of its own.
        const QJsonArray entries = entriesOf("pipe");
        const bool beside = name.endsWith(".new");
        if (beside)
            QVERIFY(RowWriteJournal(folder.path()).save(entries));
        if (said == "it is a folder")
            QVERIFY(QDir().mkdir(path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (link)
            QVERIFY(QFile::link(pipe, path));

        LogCapture log;
        WatchedLoad load(folder.path());
        const bool finished = load.finished(30000);
        if (!finished && isFifo(pipe))
        {
            // The load waits for a writer: one comes, so that its thread ends.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        QVERIFY2(finished, "the load waited for a writer of the named pipe");
        QCOMPARE(load.entries(), beside ? entries : QJsonArray());
        const QString text = (load.error() + "\n" + log.lines().join("\n"));
        QVERIFY2(text.contains(said) && text.contains("damaged-"), qPrintable(text));
        // Put aside (the link itself, not what it names), the name free.
        const QStringList aside = named(folder.path(), name + ".damaged-");
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(folder.filePath(aside.first())).isSymLink(), link);
        if (link)
            QVERIFY(isFifo(pipe));
        QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
        // Saves go on.
        RowWriteJournal journal(folder.path());
        QVERIFY(journal.save(entries));
        QCOMPARE(RowWriteJournal(folder.path()).load(), entries);
    }

    // A save cut short by a kill: what the next load reads, and what is left
    // on the disk. The journal held an older save (writes 0-3), the save cut
    // short the newer one (writes 0 and 1 taken by the database meanwhile,
    // 4-7 new).
    void unfinishedSaveIsSettled_data()
    {
        QTest::addColumn<bool>("older");   // a journal of the older save is there
        QTest::addColumn<QString>("left"); // what the save cut short left
        QTest::addColumn<QList<int>>("read");
        QTest::addColumn<bool>("aside"); // the save cut short is kept aside
        const QList<int> newer{2, 3, 4, 5, 6, 7};
        QTest::newRow("whole, beside the older journal") << true << "whole" << newer << false;
        QTest::newRow("whole, the first save") << false << "whole" << newer << false;
        QTest::newRow("cut in its sixth write") << true << "cut" << QList<int>{0, 1, 2, 3, 4, 5} << true;
        QTest::newRow("cut, the first save") << false << "cut" << QList<int>{2, 3, 4, 5} << true;
        QTest::newRow("empty") << true << "empty" << QList<int>{0, 1, 2, 3} << true;
        QTest::newRow("a link to a whole save") << true << "link" << QList<int>{0, 1, 2, 3} << true;
    }
    void unfinishedSaveIsSettled()
    {
        QFETCH(bool, older);
        QFETCH(QString, left);
        QFETCH(QList<int>, read);
        QFETCH(bool, aside);
        const QJsonArray entries = entriesOf("cut");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        RowWriteJournal journal(folder.path());
        if (older)
            QVERIFY(journal.save(slice(entries, 0, 4)));
        const QByteArray olderText = readAll(journal.path());
        const QString unfinished = journal.path() + ".new";
        const QByteArray newer = journalText(slice(entries, 2, 8));
        QByteArray text = newer;
        const QString elsewhere = folder.filePath("elsewhere");
        if (left == "cut")
            text.truncate(newer.indexOf("{cut-3}") + 40);
        else if (left == "empty")
            text.clear();
        if (left == "link")
        {
            QVERIFY(writeAll(elsewhere, newer));
            QVERIFY(QFile::link(elsewhere, unfinished));
        }
        else
            QVERIFY(writeAll(unfinished, text));

        LogCapture log;
        QJsonArray expected;
        for (int i : read)
            expected.append(entries.at(i));
        const QJsonArray loaded = RowWriteJournal(folder.path()).load();
        QVERIFY2(loaded == expected, QJsonDocument(loaded).toJson(QJsonDocument::Compact).constData());
        // Nothing is left at the temporary name; a whole save is the journal.
        QVERIFY(!QFileInfo(unfinished).exists() && !QFileInfo(unfinished).isSymLink());
        const QStringList kept = named(folder.path(), "rowWrites.journal.new.damaged-");
        QCOMPARE(kept.size(), aside ? 1 : 0);
        if (aside)
        {
            QCOMPARE(readAll(folder.filePath(kept.first())), left == "link" ? newer : text);
            QCOMPARE(readAll(journal.path()), olderText);
            QVERIFY2(log.count(QString("it is kept for the administrator as '%1'")
                                   .arg(folder.filePath(kept.first()))) == 1,
                     qPrintable(log.lines().join("\n")));
        }
        else
        {
            QCOMPARE(readAll(journal.path()), newer);
            QCOMPARE(log.count("they take the place of the journal's earlier content"), 1);
        }
        if (left == "link")
            QCOMPARE(readAll(elsewhere), newer);
        QCOMPARE(named(folder.path(), "rowWrites.journal.damaged-").size(), 0);
    }

    // The process's end closes the journal between two saves of a thread
    // that saves without pause: a save under way ends whole and in place
    // first (no new file is left beside the journal), none begins after it
    // (the journal stays as the last save), and a reopened journal saves
    // again.
    void closingForTheExitWaitsForASaveUnderWay()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = RowWriteJournal(folder.path()).path();
        const QJsonArray many = entriesOf("many", 2000);
        for (int round = 0; round < 20; ++round)
        {
            std::atomic<bool> stop{false};
            std::atomic<int> saves{0};
            std::atomic<int> refused{0};
            std::thread saver(
                [&]
                {
                    RowWriteJournal journal(folder.path());
                    while (!stop)
                    {
                        QJsonArray entries = many;
                        entries.append(entriesOf(QString("round-%1-%2").arg(round).arg(saves), 1).first());
                        if (journal.save(entries))
                            ++saves;
                        else
                            ++refused;
                    }
                });
            QTRY_VERIFY_WITH_TIMEOUT(saves >= 2, 30000);
            const bool closed = RowWriteJournal::closeForExit(std::chrono::milliseconds(30000));
            const bool unfinished = QFileInfo::exists(path + ".new");
            const QByteArray atClose = readAll(path);
            // Saves tried after the close are refused and change nothing.
            QTRY_VERIFY_WITH_TIMEOUT(refused >= 2, 30000);
            stop = true;
            saver.join();
            RowWriteJournal::reopen();
            QVERIFY(closed);
            QVERIFY2(!unfinished, qPrintable(QString("round %1").arg(round)));
            QCOMPARE(readAll(path), atClose);
            QCOMPARE(RowWriteJournal(folder.path()).load().size(), many.size() + 1);
        }
        QVERIFY(RowWriteJournal(folder.path()).save(entriesOf("again")));
        QCOMPARE(RowWriteJournal(folder.path()).load(), entriesOf("again"));
    }

    // Something planted at the save's temporary name: a link to a file, a
    // link to no file, a second name of a file (a hard link), a file open
    // to all. The save writes none of them, makes no file through the link,
    // and puts an owner-only regular file in place.
    void saveMakesItsFileNew_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a link to a file") << "link";
        QTest::newRow("a link to no file") << "dangling";
        QTest::newRow("a second name of a file") << "hard link";
        QTest::newRow("a file open to all") << "file";
    }
    void saveMakesItsFileNew()
    {
        QFETCH(QString, planted);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        RowWriteJournal journal(folder.path());
        const QString temporary = journal.path() + ".new";
        const QString victim = folder.filePath("victim");
        const QByteArray victimText = "not a journal\n";
        if (planted != "dangling")
            QVERIFY(writeAll(victim, victimText));
        if (planted == "link" || planted == "dangling")
            QVERIFY(QFile::link(victim, temporary));
        else if (planted == "hard link")
            QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(temporary).constData()),
                     0);
        else
        {
            QVERIFY(writeAll(temporary, "planted"));
            QVERIFY(QFile::setPermissions(temporary, QFile::permissions(temporary) | QFile::ReadOther |
                                                         QFile::WriteOther | QFile::ReadGroup));
        }
        const QJsonArray entries = entriesOf("new");
        QVERIFY(journal.save(entries));

        if (planted == "dangling")
            QVERIFY(!QFileInfo::exists(victim));
        else
            QCOMPARE(readAll(victim), victimText);
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(journal.path()).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(int(info.st_mode & 07777), 0600);
        QCOMPARE(int(info.st_nlink), 1);
        QCOMPARE(readAll(journal.path()), journalText(entries));
        QVERIFY(!QFileInfo(temporary).exists() && !QFileInfo(temporary).isSymLink());
        QCOMPARE(RowWriteJournal(folder.path()).load(), entries);
    }
};

QTEST_GUILESS_MAIN(TestRowWriteJournal)
#include "tst_rowWriteJournal.moc"

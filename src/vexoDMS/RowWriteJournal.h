#pragma once
// The archive row writes that wait for the database, kept on the disk beside
// the database ("rowWrites.journal") so that a crash of the server during a
// database outage does not lose them: the recording handler saves its
// waiting writes whole each time they change and removes the file once none
// waits; the next start reads it back and writes them. The entries are JSON
// objects the handler makes and reads; the journal looks only at an entry's
// recording ("dto": "archiveUuid", "filePath") and kind ("start",
// "detected"), to name it in the log and to refuse a file outside the
// archive.
// The file is a JSON list with one entry on each line. A save writes a new
// file beside the old one ("<name>.new", made owner-only and new each time:
// what lies at that name is neither followed nor reused), flushes it to the
// disk and only then puts it in place by one rename: a save the disk refuses
// (full) leaves the last good journal as it was and says which writes are
// not kept. A save that a stop of the process cut short is settled by the
// next load: a new file that is whole takes the journal's place (only its
// rename was missing), one that is not gives its whole entries after the
// journal's and is kept aside as a damaged journal is. A journal that does
// not read whole (cut short, overwritten in part) gives every entry that
// still parses (a damaged line costs that line; read in time linear in its
// length whatever it holds) and is kept for the administrator under a new
// name beside it; one that is not a regular file (a named pipe, a folder) is
// not waited on nor read, and is put aside the same way. Entries naming a
// recording file outside the archive's folders ("events", "tmlps",
// "tmlpsLong" of the video base folders set by start-up) are left out, and
// named in the log.
// The process's end waits for a save under way and closes the journals
// (closeForExit): a save is never cut short by the orderly stop, and none
// begins after it.
// Plain object: used in its owner's thread (the recording handler's, or
// start-up's on the main thread); owned by the handler. The archive folder
// and the closing are process-wide (any thread).
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>

namespace Corvane
{
class RowWriteJournal
{
public:
    static constexpr const char* FileName = "rowWrites.journal";
    // Read at most: a journal holds a bounded number of writes, far less.
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    // Writes named one by one in a log line; the rest are counted.
    static constexpr int MaxNamed = 10;

    // dbFolder: the database's folder; the journal lies in it. logName: the
    // logger of the owner.
    explicit RowWriteJournal(const QString& dbFolder, const std::string& logName = "main");

    // The video base folders (the one in use and those that hold older
    // recordings) whose archive folders the entries' files must lie in;
    // until they are set, no entry is refused for its file.
    static void setArchiveBase(const QStringList& videoBasePaths);

    // As the process ends: waits at most `wait` for a save under way to be
    // whole on the disk and in place, then refuses every later save (it
    // leaves the journal as its last save). False when a save still ran
    // after the wait (a disk that does not answer).
    static bool closeForExit(std::chrono::milliseconds wait);
    // Takes saves again, for a server started anew in one process.
    static void reopen();

    QString path() const { return m_path; }
    // Replaces the content by the entries, or removes the file when there
    // are none. False (and *error, naming the writes not kept) when the
    // disk refused it; the journal on the disk is then the last one saved.
    bool save(const QJsonArray& entries, QString* error = nullptr);
    // The entries saved by the last save (empty when there is no journal),
    // those of a damaged journal that still parse, and those of a save cut
    // short; *error tells why a journal that exists cannot be read at all
    // (it is then kept under a new name, as a damaged one is).
    QJsonArray load(QString* error = nullptr) const;
    // Whether there is a journal, or a save of one that a stop cut short.
    bool exists() const;

    // "the start of recording '{uuid}'" and the like.
    static QString describe(const QJsonObject& entry);

private:
    // Where a save writes before its rename.
    QString unfinishedPath() const { return m_path + ".new"; }
    // Puts the file (the journal or a save cut short) aside as
    // "<name>.damaged-<UTC time>"; the new path, or empty when it could not
    // be renamed.
    QString keepAside(const QString& path) const;
    // Settles what a save cut short left: the entries to read besides the
    // journal's (those of a new file that is not whole).
    QJsonArray settleUnfinishedSave() const;
    // The journal's entries, whole or recovered, before the archive check.
    QJsonArray readJournal(QString* error) const;
    // The entries of a text that does not parse whole, and the number of
    // damaged parts left out.
    static QJsonArray recover(const QByteArray& text, int* damaged);
    // Leaves out (and logs) the entries whose file lies outside the archive.
    QJsonArray insideArchive(const QJsonArray& entries) const;
    QString notKept(const QJsonArray& entries) const;

    QString m_path;
    std::string m_logName;
    // Whether the file is on the disk as far as this object knows: an empty
    // save then costs nothing.
    mutable bool m_onDisk = true;
    // What the file on the disk holds, as far as this object knows.
    mutable QJsonArray m_saved;
};
} // namespace Corvane

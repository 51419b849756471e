#pragma once
// The archive row writes that wait for the database, kept on the disk beside
// the database ("rowWrites.journal") so that a crash of the server during a
// database outage does not lose them: the recording handler saves its
// waiting writes whole each time they change (owner-only, the new content
// put in place by one rename) and removes the file once none waits; the
// next start reads it back and writes them. The entries are JSON objects
// the handler makes and reads. Plain object: used in its owner's thread (the
// recording handler's, or start-up's on the main thread); owned by the
// handler.
#include <QJsonArray>
#include <QString>

namespace Corvane
{
class RowWriteJournal
{
public:
    static constexpr const char* FileName = "rowWrites.journal";

    // dbFolder: the database's folder; the journal lies in it.
    explicit RowWriteJournal(const QString& dbFolder);

    QString path() const { return m_path; }
    // Replaces the content by the entries, or removes the file when there
    // are none. False (and *error) when the disk refused it.
    bool save(const QJsonArray& entries, QString* error = nullptr);
    // The entries saved by the last save (empty when there is no journal);
    // *error tells why a journal that exists cannot be read.
    QJsonArray load(QString* error = nullptr) const;
    bool exists() const;

private:
    QString m_path;
    // Whether the file is on the disk as far as this object knows: an empty
    // save then costs nothing.
    mutable bool m_onDisk = true;
};
} // namespace Corvane

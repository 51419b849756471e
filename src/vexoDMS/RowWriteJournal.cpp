#include "RowWriteJournal.h"

#include "vexoCore/CanonicalPath.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/Log.h"
#include "vexoCore/PrivateFiles.h"
#include "vexoRestreamer/ContextProducer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Corvane
{
namespace
{
std::mutex baseMutex;
QStringList archiveBases;

// Held by a save from its first change of the disk to its last; closed once
// the process ends.
std::timed_mutex& saveGate()
{
    static std::timed_mutex gate;
    return gate;
}
bool savesClosed = false; // under saveGate

QStringList archiveFolders()
{
    std::lock_guard<std::mutex> lock(baseMutex);
    QStringList folders;
    for (const QString& base : archiveBases)
        for (const char* name :
             {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
              VexoStreamer::ContextProducer::FullTimelapseFolder})
            folders << base + "/" + QLatin1String(name);
    return folders;
}

// Flushes the folder's entry of a renamed file to the disk (best effort).
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// What a file that is not a regular one is, for the log.
QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QString("a named pipe");
    if (S_ISDIR(mode))
        return QString("a folder");
    if (S_ISLNK(mode))
        return QString("a symbolic link");
    if (S_ISSOCK(mode))
        return QString("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QString("a device");
    return QString("not a regular file");
}

// Reads at most `limit` bytes of a regular file, without waiting on a named
// pipe or a device and, unless `followLink`, not through a symbolic link;
// false (and *reason) for anything else or when it cannot be read.
bool readRegular(const QString& path, bool followLink, qint64 limit, QByteArray* text, QString* reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
    {
        const int error = errno;
        struct stat link = {};
        *reason = error == ELOOP && ::lstat(QFile::encodeName(path).constData(), &link) == 0
                      ? QString("it is %1").arg(kindOf(link.st_mode))
                      : QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        *reason = QString("it is %1").arg(kindOf(info.st_mode));
        ::close(fd);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        *reason = file.errorString();
        ::close(fd);
        return false;
    }
    *text = file.read(limit);
    if (file.error() != QFileDevice::NoError)
    {
        *reason = file.errorString();
        return false;
    }
    return true;
}

// The text as a list of entries when it is one whole (every element an
// object), else a null document and *reason.
bool parseWhole(const QByteArray& text, bool tooLong, QJsonArray* entries, QString* reason)
{
    QString parseError;
    const QJsonDocument document = tooLong ? QJsonDocument() : VexoCore::JsonText::parse(text, &parseError);
    bool whole = document.isArray();
    if (whole)
        for (const QJsonValue& value : document.array())
            whole = whole && value.isObject();
    if (whole)
    {
        *entries = document.array();
        return true;
    }
    *reason = tooLong                ? QString("longer than %1 bytes").arg(RowWriteJournal::MaxBytes)
              : parseError.isEmpty() ? QString("not a list of writes")
                                     : parseError;
    return false;
}
} // namespace

RowWriteJournal::RowWriteJournal(const QString& dbFolder, const std::string& logName)
    : m_path(QDir::cleanPath(dbFolder + "/" + QLatin1String(FileName))), m_logName(logName)
{
}

void RowWriteJournal::setArchiveBase(const QStringList& videoBasePaths)
{
    std::lock_guard<std::mutex> lock(baseMutex);
    archiveBases.clear();
    for (const QString& base : videoBasePaths)
        if (!base.isEmpty())
            archiveBases << base;
}

bool RowWriteJournal::exists() const
{
    struct stat info = {};
    m_onDisk =
        QFileInfo::exists(m_path) || ::lstat(QFile::encodeName(unfinishedPath()).constData(), &info) == 0;
    return m_onDisk;
}

QString RowWriteJournal::describe(const QJsonObject& entry)
{
    const QJsonObject dto = entry.value("dto").toObject();
    const QString kind = entry.value("detected").toBool() ? "detection"
                         : entry.value("start").toBool()  ? "start"
                                                          : "end";
    QString text = QString("the %1 of recording '%2'").arg(kind, dto.value("archiveUuid").toString());
    const QString file = dto.value("filePath").toString();
    if (!file.isEmpty())
        text += QString(" (file '%1')").arg(file);
    return text;
}

QString RowWriteJournal::notKept(const QJsonArray& entries) const
{
    QStringList named;
    int unnamed = 0;
    for (const QJsonValue& entry : entries)
    {
        if (m_saved.contains(entry))
            continue; // on the disk from an earlier save
        if (named.size() < MaxNamed)
            named << describe(entry.toObject());
        else
            ++unnamed;
    }
    if (named.isEmpty())
        return QString("none (the journal on the disk holds them all)");
    if (unnamed > 0)
        named << QString("and %1 more").arg(unnamed);
    return named.join("; ");
}

bool RowWriteJournal::closeForExit(std::chrono::milliseconds wait)
{
    std::unique_lock<std::timed_mutex> lock(saveGate(), std::defer_lock);
    if (!lock.try_lock_for(wait))
        return false;
    savesClosed = true;
    return true;
}

void RowWriteJournal::reopen()
{
    std::lock_guard<std::timed_mutex> lock(saveGate());
    savesClosed = false;
}

bool RowWriteJournal::save(const QJsonArray& entries, QString* error)
{
    std::lock_guard<std::timed_mutex> gate(saveGate());
    if (savesClosed)
    {
        if (error)
            *error = QString("the server ends: the journal '%1' stays as its last save; not kept on the "
                             "disk: %2")
                         .arg(m_path, entries.isEmpty() ? QString("nothing") : notKept(entries));
        return false;
    }
    if (entries.isEmpty())
    {
        if (!m_onDisk)
            return true;
        if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        {
            const int reason = errno;
            if (error)
                *error = QString("the journal '%1' could not be removed (%2)")
                             .arg(m_path, QString::fromLocal8Bit(std::strerror(reason)));
            return false;
        }
        m_onDisk = false;
        m_saved = QJsonArray();
        return true;
    }
    // One entry on each line, so that a damaged journal loses only the
    // lines it damaged; still one JSON list.
    QByteArray content = "[\n";
    for (int i = 0; i < entries.size(); ++i)
    {
        content += QJsonDocument(entries.at(i).toObject()).toJson(QJsonDocument::Compact);
        content += i + 1 < entries.size() ? ",\n" : "\n";
    }
    content += "]\n";

    // Written beside the old content, on the disk, and only then put in
    // place: a crash or a full disk leaves the old journal or the new one,
    // never a part of one.
    // What a stop of the process left under the temporary name was read at
    // the start: what lies there now is not followed (a link) nor reused.
    const QString temporary = unfinishedPath();
    const QByteArray temporaryName = QFile::encodeName(temporary);
    ::unlink(temporaryName.constData());
    QString failure;
    QFile file;
    const bool created = VexoCore::PrivateFiles::createNewPrivateFile(temporary, file, &failure);
    if (created)
    {
        if (file.write(content) != content.size() || !file.flush())
            failure = file.errorString();
        else if (::fsync(file.handle()) != 0)
            failure = QString::fromLocal8Bit(std::strerror(errno));
        file.close();
        if (failure.isEmpty() && file.error() != QFileDevice::NoError)
            failure = file.errorString();
    }
    if (failure.isEmpty() && ::rename(temporaryName.constData(), QFile::encodeName(m_path).constData()) != 0)
    {
        const int reason = errno;
        failure = QString::fromLocal8Bit(std::strerror(reason));
    }
    if (!failure.isEmpty())
    {
        if (created)
            ::unlink(temporaryName.constData());
        if (error)
            *error = QString("the journal '%1' could not be written (%2): it holds %3; not kept on the "
                             "disk: %4")
                         .arg(m_path, failure,
                              QFileInfo::exists(m_path)
                                  ? QString("the %1 row writes of its last save").arg(m_saved.size())
                                  : QString("nothing"),
                              notKept(entries));
        return false;
    }
    syncFolder(QFileInfo(m_path).absolutePath());
    m_onDisk = true;
    m_saved = entries;
    return true;
}

QString RowWriteJournal::keepAside(const QString& path) const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'hhmmss'Z'");
    struct stat info = {};
    QString aside = QString("%1.damaged-%2").arg(path, stamp);
    for (int n = 2; ::lstat(QFile::encodeName(aside).constData(), &info) == 0 && n < 1000; ++n)
        aside = QString("%1.damaged-%2-%3").arg(path, stamp).arg(n);
    // The name itself moves: a link is not followed; nothing is replaced.
    if (::lstat(QFile::encodeName(aside).constData(), &info) == 0 ||
        ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString();
    if (path == m_path)
    {
        m_onDisk = false;
        m_saved = QJsonArray();
    }
    return aside;
}

namespace
{
// Whether text[from, to) holds a byte that no whole journal has outside
// its entries.
bool strayBytes(const char* text, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (!std::strchr(" \t\r,[]", text[i]) || text[i] == '\0')
            return true;
    return false;
}
} // namespace

QJsonArray RowWriteJournal::recover(const QByteArray& text, int* damaged)
{
    QJsonArray entries;
    *damaged = 0;
    // One pass over each line, strings skipped and brackets paired by their
    // kind, so that the time grows with the text's length whatever it holds.
    // An object of the line that lies inside no other closed object is an
    // entry when it parses and names its recording: a damaged line costs
    // that line, a whole entry behind damaged bytes is found, and a journal of
    // one long line (as earlier versions wrote it) gives what precedes the
    // damage. Nothing is parsed twice.
    struct Span
    {
        int begin;
        int end;
    };
    // The shortest object that names a recording: {"dto":{}}.
    constexpr int ShortestEntry = 10;
    std::vector<int> open; // where the brackets not yet closed begin
    std::vector<Span> outermost;
    const char* data = text.constData();
    const int size = text.size();
    for (int lineStart = 0; lineStart < size;)
    {
        int lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = size;
        open.clear();
        outermost.clear();
        bool inString = false;
        for (int i = lineStart; i < lineEnd; ++i)
        {
            const char c = data[i];
            if (inString)
            {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
                inString = true;
            else if (c == '{' || c == '[')
            {
                // The oldest open brackets hold more nesting than the parse
                // routine reads: they never make an entry and are let go
                // (what closes them later is a stray byte), so that what is
                // kept stays small whatever the line holds.
                if (open.size() >= std::size_t(2 * VexoCore::JsonText::MaxDepth))
                    open.erase(open.begin(), open.begin() + VexoCore::JsonText::MaxDepth);
                open.push_back(i);
            }
            else if ((c == '}' || c == ']') && !open.empty() && data[open.back()] == (c == '}' ? '{' : '['))
            {
                const int begin = open.back();
                open.pop_back();
                // Lists, and objects too short to name a recording, are no
                // entries (nor is anything inside them).
                if (c != '}' || i - begin + 1 < ShortestEntry)
                    continue;
                // The objects closed inside this one are not entries of their own.
                while (!outermost.empty() && outermost.back().begin > begin)
                    outermost.pop_back();
                outermost.push_back({begin, i});
            }
        }
        bool garbage = false;
        int judged = lineStart;
        for (const Span& span : outermost)
        {
            garbage = strayBytes(data, judged, span.begin) || garbage;
            const QJsonDocument entry = VexoCore::JsonText::parse(
                QByteArray::fromRawData(data + span.begin, span.end - span.begin + 1));
            // An object inside a damaged entry (its recording, a device)
            // names no write.
            if (entry.isObject() && entry.object().value("dto").isObject())
                entries.append(entry.object());
            else
                garbage = true;
            judged = span.end + 1;
        }
        if (strayBytes(data, judged, lineEnd) || garbage)
            ++*damaged;
        lineStart = lineEnd + 1;
    }
    return entries;
}

QJsonArray RowWriteJournal::insideArchive(const QJsonArray& entries) const
{
    const QStringList folders = archiveFolders();
    if (folders.isEmpty())
        return entries;
    QJsonArray kept;
    QStringList named;
    int unnamed = 0;
    for (const QJsonValue& value : entries)
    {
        const QString file = value.toObject().value("dto").toObject().value("filePath").toString();
        const bool inside =
            file.isEmpty() || std::any_of(folders.begin(), folders.end(),
                                          [&](const QString& folder)
                                          { return VexoCore::CanonicalPath::isInside(file, folder); });
        if (inside)
        {
            kept.append(value);
            continue;
        }
        if (named.size() < MaxNamed)
            named << describe(value.toObject());
        else
            ++unnamed;
    }
    if (!named.isEmpty())
    {
        if (unnamed > 0)
            named << QString("and %1 more").arg(unnamed);
        VexoCore::Log::warn(m_logName,
                            QString("Row writes of the journal '%1' left out: their files lie outside "
                                    "the archive folders: %2")
                                .arg(m_path, named.join("; ")));
    }
    return kept;
}

QJsonArray RowWriteJournal::settleUnfinishedSave() const
{
    const QString unfinished = unfinishedPath();
    struct stat info = {};
    if (::lstat(QFile::encodeName(unfinished).constData(), &info) != 0)
        return QJsonArray();
    QByteArray text;
    QString reason;
    const bool read = readRegular(unfinished, false, MaxBytes + 1, &text, &reason);
    QJsonArray entries;
    if (read && parseWhole(text, text.size() > MaxBytes, &entries, &reason))
    {
        // Whole on the disk: the save lacked only its rename, made now.
        const int renamed =
            ::rename(QFile::encodeName(unfinished).constData(), QFile::encodeName(m_path).constData());
        const int renameError = errno;
        if (renamed == 0)
        {
            syncFolder(QFileInfo(m_path).absolutePath());
            VexoCore::Log::warn(
                m_logName, QString("The last save of the journal '%1' was cut short by a stop of the server "
                                   "after its %2 row writes were whole on the disk: they take the place of "
                                   "the journal's earlier content")
                               .arg(m_path)
                               .arg(entries.size()));
            return QJsonArray();
        }
        VexoCore::Log::error(
            m_logName, QString("The last save of the journal '%1' was cut short by a stop of the server "
                               "after its %2 row writes were whole on the disk, and it cannot take the "
                               "journal's place (%3): its writes are read from '%4' too")
                           .arg(m_path)
                           .arg(entries.size())
                           .arg(QString::fromLocal8Bit(std::strerror(renameError)), unfinished));
        return entries;
    }
    // Cut short (or not a file the server saved): the writes of its whole
    // lines are not on the disk elsewhere; the file is kept.
    int damaged = 0;
    if (read)
        entries = recover(text.left(MaxBytes), &damaged);
    const QString aside = keepAside(unfinished);
    VexoCore::Log::error(
        m_logName,
        QString("The last save of the journal '%1' was cut short by a stop of the server before it was whole "
                "('%2': %3): %4; %5")
            .arg(m_path, unfinished, reason,
                 read ? QString("its %1 whole row writes are read too (those the journal does not hold), %2 "
                                "damaged lines are left out")
                            .arg(entries.size())
                            .arg(damaged)
                      : QString("nothing in it is read"),
                 aside.isEmpty() ? QString("it could not be put aside: it stays as it is")
                                 : QString("it is kept for the administrator as '%1'").arg(aside)));
    return entries;
}

QJsonArray RowWriteJournal::readJournal(QString* error) const
{
    if (!QFileInfo::exists(m_path))
    {
        m_onDisk = false;
        return QJsonArray();
    }
    m_onDisk = true;
    // A named pipe or a device is not waited on; a folder is not read.
    QByteArray text;
    QString reason;
    if (!readRegular(m_path, true, MaxBytes + 1, &text, &reason))
    {
        const QString aside = keepAside(m_path);
        if (error)
            *error = QString("the journal '%1' could not be read: %2; %3")
                         .arg(m_path, reason,
                              aside.isEmpty() ? QString("it could not be put aside either")
                                              : QString("it is kept as '%1'").arg(aside));
        return QJsonArray();
    }
    const bool tooLong = text.size() > MaxBytes;
    QJsonArray entries;
    if (parseWhole(text, tooLong, &entries, &reason))
    {
        m_saved = entries;
        return entries;
    }
    // Damaged: every entry that still parses is written, the file is kept.
    int damaged = 0;
    entries = recover(tooLong ? text.left(MaxBytes) : text, &damaged);
    const QString aside = keepAside(m_path);
    VexoCore::Log::error(m_logName,
                         QString("The journal '%1' is damaged (%2): the %3 whole row writes in it are "
                                 "read, %4 damaged lines are left out; %5")
                             .arg(m_path, reason)
                             .arg(entries.size())
                             .arg(damaged)
                             .arg(aside.isEmpty()
                                      ? QString("it could not be put aside: it stays as it is")
                                      : QString("it is kept for the administrator as '%1'").arg(aside)));
    return entries;
}

QJsonArray RowWriteJournal::load(QString* error) const
{
    // A save that a stop of the process cut short first: whole, it becomes
    // the journal; cut short, its whole writes come after the journal's.
    const QJsonArray unfinished = settleUnfinishedSave();
    QJsonArray entries = readJournal(error);
    if (!unfinished.isEmpty())
    {
        QSet<QByteArray> held;
        for (const QJsonValue& entry : entries)
            held.insert(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact));
        for (const QJsonValue& entry : unfinished)
            if (!held.contains(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact)))
                entries.append(entry);
    }
    return insideArchive(entries);
}
} // namespace Corvane

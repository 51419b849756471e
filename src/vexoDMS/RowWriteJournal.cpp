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
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Corvane
{
namespace
{
std::mutex baseMutex;
QStringList archiveBases;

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
    m_onDisk = QFileInfo::exists(m_path);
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

bool RowWriteJournal::save(const QJsonArray& entries, QString* error)
{
    if (entries.isEmpty())
    {
        if (!m_onDisk)
            return true;
        if (QFile::exists(m_path) && !QFile::remove(m_path))
        {
            if (error)
                *error = QString("the journal '%1' could not be removed").arg(m_path);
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
    const QString temporary = m_path + ".new";
    QString failure;
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            !VexoCore::PrivateFiles::restrictToOwner(file))
            failure = file.errorString();
        else if (file.write(content) != content.size() || !file.flush())
            failure = file.errorString();
        else if (::fsync(file.handle()) != 0)
            failure = QString::fromLocal8Bit(std::strerror(errno));
        if (file.isOpen())
        {
            file.close();
            if (failure.isEmpty() && file.error() != QFileDevice::NoError)
                failure = file.errorString();
        }
    }
    if (failure.isEmpty() &&
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData()) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    if (!failure.isEmpty())
    {
        QFile::remove(temporary);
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

QString RowWriteJournal::keepAside() const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'hhmmss'Z'");
    QString aside = QString("%1.damaged-%2").arg(m_path, stamp);
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = QString("%1.damaged-%2-%3").arg(m_path, stamp).arg(n);
    if (!QFile::rename(m_path, aside))
        return QString();
    m_onDisk = false;
    m_saved = QJsonArray();
    return aside;
}

QJsonArray RowWriteJournal::recover(const QByteArray& text, int* damaged)
{
    QJsonArray entries;
    *damaged = 0;
    // Each line on its own: an entry is an object that opens and closes on
    // its line (a journal of one long line, as earlier versions wrote it,
    // gives what precedes the damage and what follows it whole). An object
    // inside a damaged entry may be found too: it names no write, and the
    // handler leaves it out.
    for (const QByteArray& line : text.split('\n'))
    {
        int i = 0;
        bool garbage = false;
        while (i < line.size())
        {
            const char c = line.at(i);
            if (c != '{')
            {
                if (!QByteArray(" \t\r,[]").contains(c))
                    garbage = true;
                ++i;
                continue;
            }
            // The object's end: nesting counted outside strings.
            int depth = 0;
            bool inString = false;
            int end = -1;
            for (int j = i; j < line.size() && end < 0; ++j)
            {
                const char d = line.at(j);
                if (inString)
                {
                    if (d == '\\')
                        ++j;
                    else if (d == '"')
                        inString = false;
                }
                else if (d == '"')
                    inString = true;
                else if (d == '{' || d == '[')
                    ++depth;
                else if ((d == '}' || d == ']') && --depth == 0)
                    end = j;
            }
            const QJsonDocument entry =
                end < 0 ? QJsonDocument() : VexoCore::JsonText::parse(line.mid(i, end - i + 1));
            if (entry.isObject())
            {
                entries.append(entry.object());
                i = end + 1;
                continue;
            }
            // Cut short, or damaged inside: the search goes on at the next
            // brace, so that a whole entry behind damaged bytes is found.
            garbage = true;
            ++i;
        }
        if (garbage)
            ++*damaged;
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

QJsonArray RowWriteJournal::load(QString* error) const
{
    QFile file(m_path);
    if (!file.exists())
    {
        m_onDisk = false;
        return QJsonArray();
    }
    m_onDisk = true;
    if (!file.open(QIODevice::ReadOnly))
    {
        const QString reason = file.errorString();
        const QString aside = keepAside();
        if (error)
            *error = QString("the journal '%1' could not be read: %2; %3")
                         .arg(m_path, reason,
                              aside.isEmpty() ? QString("it could not be put aside either")
                                              : QString("it is kept as '%1'").arg(aside));
        return QJsonArray();
    }
    const QByteArray text = file.read(MaxBytes + 1);
    const bool tooLong = text.size() > MaxBytes;
    file.close();
    QString parseError;
    const QJsonDocument document = tooLong ? QJsonDocument() : VexoCore::JsonText::parse(text, &parseError);
    bool whole = document.isArray();
    if (whole)
        for (const QJsonValue& value : document.array())
            whole = whole && value.isObject();
    if (whole)
    {
        m_saved = insideArchive(document.array());
        return m_saved;
    }
    // Damaged: every entry that still parses is written, the file is kept.
    int damaged = 0;
    const QJsonArray entries = recover(tooLong ? text.left(MaxBytes) : text, &damaged);
    const QString aside = keepAside();
    const QString reason = tooLong                ? QString("longer than %1 bytes").arg(MaxBytes)
                           : parseError.isEmpty() ? QString("not a list of writes")
                                                  : parseError;
    VexoCore::Log::error(m_logName,
                         QString("The journal '%1' is damaged (%2): the %3 whole row writes in it are "
                                 "read, %4 damaged lines are left out; %5")
                             .arg(m_path, reason)
                             .arg(entries.size())
                             .arg(damaged)
                             .arg(aside.isEmpty()
                                      ? QString("it could not be put aside: it stays as it is")
                                      : QString("it is kept for the administrator as '%1'").arg(aside)));
    return insideArchive(entries);
}
} // namespace Corvane

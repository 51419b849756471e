/*
 * Writes and reads the small file that ties an archive folder to an identity. inspect() does the
 * reading: it sorts whatever lies at the mark's path into a Found kind, first by file type and
 * size, then by content. identity() and mark() rest on its result, and describe() turns that
 * result into words. mark() writes the head line and the identity line that inspect() looks for.
 * Nothing is cached, so each call sees the disk as it is then.
 */
#include "vexoRestreamer/producers/ArchiveFolderMark.h"

#include "vexoRestreamer/ContextProducer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <cctype>
#include <stdexcept>
#include <sys/stat.h>

namespace VexoStreamer
{
namespace
{
// inspect() matches both texts byte for byte against marks already on disk. With another identity
// prefix, a whole mark written earlier would read as Cut, because its head line still matches but
// no identity line is found.
const QByteArray kHeadLine = "The media server records into this folder: keep this file with it.";
const QByteArray kIdentityLine = "identity: ";

QString markPath(const QString& folder)
{
    return folder + "/" + QLatin1String(ArchiveFolderMark::FileName);
}
} // namespace

const char* const ArchiveFolderMark::FileName = ".corvaneArchive";

bool ArchiveFolderMark::isMarked(const QString& folder)
{
    // Looks at the file's type alone: an empty or damaged file counts as a mark here, while
    // identity() returns nothing for it.
    return !folder.isEmpty() && QFileInfo(markPath(folder)).isFile();
}

QString ArchiveFolderMark::identity(const QString& folder)
{
    const Found found = inspect(folder);
    return found.kind == Found::Identity ? found.identity : QString();
}

ArchiveFolderMark::Found ArchiveFolderMark::inspect(const QString& folder)
{
    Found found;
    if (folder.isEmpty())
        return found;
    const QString path = markPath(folder);
    struct stat info
    {
    };
    // stat follows symbolic links, so a link is judged by what it points to.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return found;
    if (S_ISDIR(info.st_mode))
    {
        found.kind = Found::Folder;
        return found;
    }
    // Only a plain file is read (a named pipe put there would block).
    if (!S_ISREG(info.st_mode))
    {
        found.kind = Found::Special;
        found.special = S_ISFIFO(info.st_mode)                           ? "a named pipe"
                        : S_ISSOCK(info.st_mode)                         ? "a socket"
                        : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                         : "not a plain file";
        return found;
    }
    // Stored before the size check because describe() reports it for TooLarge.
    found.bytes = info.st_size;
    if (info.st_size > MaxBytes)
    {
        found.kind = Found::TooLarge;
        return found;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        found.kind = Found::Unreadable;
        found.special = file.errorString();
        return found;
    }
    // The bound holds even if the file has grown since stat.
    const QByteArray text = file.read(MaxBytes);
    if (text.trimmed().isEmpty())
    {
        found.kind = Found::Empty;
        return found;
    }
    // The first line with the identity prefix decides, whole or damaged; later lines are not
    // looked at. The head line is not required for a whole mark.
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(kIdentityLine))
        {
            const QByteArray value = line.mid(kIdentityLine.size()).trimmed();
            const QUuid uuid(value);
            // QUuid also parses other spellings, such as one in braces, so its own text is
            // compared with the value: only the bare form with hyphens passes. Upper-case letters
            // pass too, and identity keeps them as written.
            if (!uuid.isNull() && uuid.toString(QUuid::WithoutBraces).toLatin1() == value.toLower())
            {
                found.kind = Found::Identity;
                found.identity = QString::fromLatin1(value);
                return found;
            }
            // Shown as far as an identity's length, its other bytes as '?'.
            QString shown;
            for (char c : value.left(36))
                shown +=
                    QChar::fromLatin1(std::isxdigit(static_cast<unsigned char>(c)) || c == '-' ? c : '?');
            found.kind = Found::Cut;
            found.identity = shown;
            return found;
        }
    // Reached only when no line has the identity prefix. Trimming lets a head line with its line
    // break count as Older; any further text after it makes the mark Cut, with identity left
    // empty, which describe() words differently.
    if (text.trimmed() == kHeadLine)
        found.kind = Found::Older;
    else if (text.startsWith(kHeadLine))
        found.kind = Found::Cut; // cut before its identity
    else
        found.kind = Found::Garbage;
    return found;
}

QString ArchiveFolderMark::describe(const Found& found)
{
    // There is no default case, so a compiler can point out a Kind added without a text.
    switch (found.kind)
    {
    case Found::None:
        return "is missing";
    case Found::Identity:
        return QString("holds the identity %1").arg(found.identity);
    case Found::Older:
        return "is of an older version, without an identity";
    case Found::Cut:
        return found.identity.isEmpty()
                   ? QString("is cut short before its identity")
                   : QString("is damaged or cut short (its identity reads '%1')").arg(found.identity);
    case Found::Folder:
        return "is a folder";
    case Found::Special:
        return "is " + found.special;
    case Found::Empty:
        return "is empty";
    case Found::Garbage:
        return "holds no identity: it is no mark this server wrote";
    case Found::TooLarge:
        return QString("is too large for a mark (%1 bytes, a mark has at most %2)")
            .arg(found.bytes)
            .arg(MaxBytes);
    case Found::Unreadable:
        return QString("cannot be read (%1)").arg(found.special);
    }
    return QString();
}

QString ArchiveFolderMark::newIdentity()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool ArchiveFolderMark::holdsArchive(const QString& folder)
{
    for (const char* name : {ContextProducer::EventsFolder, ContextProducer::TimelapseFolder,
                             ContextProducer::FullTimelapseFolder})
        if (QFileInfo(folder + "/" + QLatin1String(name)).isDir())
            return true;
    return false;
}

void ArchiveFolderMark::mark(const QString& folder, const QString& identity)
{
    // Without this check an empty identity would equal the empty result for an unmarked folder
    // below, and the call would return as if the mark had been written.
    if (identity.isEmpty())
        throw std::runtime_error("an archive folder's mark needs an identity");
    if (ArchiveFolderMark::identity(folder) == identity)
        return;
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failure or
    // crash before that leaves the previous mark whole. The chain below reaches commit() only
    // after a complete write.
    QSaveFile file(markPath(folder));
    const QByteArray text = kHeadLine + "\n" + kIdentityLine + identity.toLatin1() + "\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error(QString("the archive folder '%1' cannot be marked: %2")
                                     .arg(folder, file.errorString())
                                     .toStdString());
}
} // namespace VexoStreamer

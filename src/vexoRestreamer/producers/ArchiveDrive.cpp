/*
 * Decides whether files may be made below an archive folder by comparing the identity in the
 * folder's mark with the one registered for that path. expect() fills a process-wide table, which
 * expected() reads under the same mutex. awayReason() sets that entry against what
 * ArchiveFolderMark finds on disk, and problem() asks it about the parent of a storage folder. A
 * refusal travels back as text for a message.
 */
#include "vexoRestreamer/producers/ArchiveDrive.h"

#include "vexoRestreamer/producers/ArchiveFolderMark.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <mutex>

namespace VexoStreamer
{
namespace
{
std::mutex expectedMutex;

// Built on first use. The table has no locking of its own, so hold expectedMutex for as long as
// the reference is used.
QHash<QString, QString>& identities()
{
    static QHash<QString, QString> byFolder;
    return byFolder;
}
} // namespace

void ArchiveDrive::expect(const QString& folder, const QString& identity)
{
    if (folder.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(expectedMutex);
    // Cleaning the path makes "/rec/" and "/rec" one key, as in expected(); a second call for a
    // folder replaces its identity.
    identities().insert(QDir::cleanPath(folder), identity);
}

QString ArchiveDrive::expected(const QString& folder)
{
    const std::lock_guard<std::mutex> lock(expectedMutex);
    return identities().value(QDir::cleanPath(folder));
}

QString ArchiveDrive::awayReason(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return "it is not a folder";
    if (!info.isDir())
        return "it is not the folder recorded into: its drive is away";
    // expected() returns a copy and releases the lock, so a slow drive inspected below holds up no
    // other thread.
    const QString wanted = expected(folder);
    if (wanted.isEmpty())
        return QString();
    const ArchiveFolderMark::Found found = ArchiveFolderMark::inspect(folder);
    switch (found.kind)
    {
    case ArchiveFolderMark::Found::Identity:
        if (found.identity == wanted)
            return QString();
        return QString("it holds the mark of another archive (%1, not %2): another drive is there")
            .arg(found.identity, wanted);
    case ArchiveFolderMark::Found::None:
        if (ArchiveFolderMark::holdsArchive(folder))
            return QString("it holds the archive's folders but not its mark '%1' (deleted, or another drive "
                           "there): name the folder again to record there")
                .arg(QLatin1String(ArchiveFolderMark::FileName));
        return "it is not the folder recorded into: its drive is away";
    default:
        return QString("its mark '%1' %2, where the identity %3 is expected: name the folder again to "
                       "record there")
            .arg(QLatin1String(ArchiveFolderMark::FileName), ArchiveFolderMark::describe(found), wanted);
    }
}

QString ArchiveDrive::problem(const QString& storage) const
{
    // Without cleanPath, "/rec/events/" would give "/rec/events" as its own parent; cleaned, it
    // gives "/rec".
    const QString base = QFileInfo(QDir::cleanPath(storage)).path();
    const QString why = awayReason(base);
    return why.isEmpty() ? QString() : QString("the archive folder '%1' is unusable (%2)").arg(base, why);
}
} // namespace VexoStreamer

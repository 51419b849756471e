/*
 * Keeps two process-wide lists, the known archive folders and those that are away, behind one
 * mutex. The first entry of the known list is the folder in use; while that list is empty, readers
 * fall back to the stored setting. Changes drop equal entries before they add one, so a folder
 * stands once in a list, and readers get copies.
 */
#include "vexoServerController/controller/ArchiveFolders.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QDir>
#include <algorithm>
#include <mutex>

namespace ServerController
{
namespace
{
// Guards both lists. It is not recursive: code that holds it calls dropFolder and storedFolder,
// which take no lock on it, and must not call inUse() or all().
std::mutex foldersMutex;

// The folder in use first; empty until start-up names one.
QStringList& folders()
{
    static QStringList list;
    return list;
}

QStringList& awayFolders()
{
    static QStringList list;
    return list;
}

QString storedFolder()
{
    auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
    return settings ? settings->value("generalSettings/videoBasePath", QVariant()).toString() : QString();
}

bool sameFolder(const QString& a, const QString& b)
{
    // Compares cleaned text only: "/a/b/" equals "/a//b", but a symbolic link and its target count
    // as two folders.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}
} // namespace

QString ArchiveFolders::inUse()
{
    {
        const std::lock_guard<std::mutex> lock(foldersMutex);
        if (!folders().isEmpty())
            return folders().first();
    }
    return storedFolder();
}

QStringList ArchiveFolders::all()
{
    {
        const std::lock_guard<std::mutex> lock(foldersMutex);
        if (!folders().isEmpty())
            return folders();
    }
    const QString stored = storedFolder();
    return stored.isEmpty() ? QStringList() : QStringList{stored};
}

void ArchiveFolders::use(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(foldersMutex);
    // Moves a known folder to the front instead of doubling it: from [A, B], use(B) gives [B, A].
    dropFolder(folders(), folder);
    folders().prepend(folder);
}

void ArchiveFolders::addHolding(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(foldersMutex);
    QStringList& list = folders();
    for (const QString& known : list)
        if (sameFolder(known, folder))
            return;
    // Before start-up named the folder in use, the stored one stands first.
    if (list.isEmpty())
    {
        // Otherwise the added folder would become first and inUse() would name it. With "/a"
        // stored, adding "/b" to the empty list gives ["/a", "/b"].
        const QString stored = storedFolder();
        if (!stored.isEmpty() && !sameFolder(stored, folder))
            list << stored;
    }
    list << folder;
}

void ArchiveFolders::setAway(const QString& folder, bool away)
{
    if (folder.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(foldersMutex);
    // Dropping first keeps one entry when a folder is reported away twice, and is all that is
    // needed when it is back.
    dropFolder(awayFolders(), folder);
    if (away)
        awayFolders() << folder;
}

QStringList ArchiveFolders::away()
{
    const std::lock_guard<std::mutex> lock(foldersMutex);
    return awayFolders();
}

void ArchiveFolders::dropFolder(QStringList& list, const QString& folder)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const QString& known) { return sameFolder(known, folder); }),
               list.end());
}

void ArchiveFolders::clear()
{
    const std::lock_guard<std::mutex> lock(foldersMutex);
    folders().clear();
    awayFolders().clear();
}
} // namespace ServerController

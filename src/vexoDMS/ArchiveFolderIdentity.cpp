/*
 * Decides whether an archive folder is the one recorded into, and registers its identity with
 * ArchiveDrive. With an identity in the settings, check leaves the verdict to ArchiveDrive alone.
 * Without one it weighs the mark found in the folder against the rows and the files they name, and
 * on acceptance writes the mark, stores the identity and registers it, in that order. takeDefault
 * skips that judgement and leaves the stored identity untouched, so the default folder can stand
 * in without displacing the folder the setting names.
 */
#include "ArchiveFolderIdentity.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/producers/ArchiveDrive.h"
#include "vexoRestreamer/producers/ArchiveFolderMark.h"
#include "vexoServerController/controller/AppController.h"
#include "vexoServerController/controller/ArchiveFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

namespace Corvane
{
namespace
{
const std::string kIdentityLog = "main";

using VexoStreamer::ArchiveDrive;
using VexoStreamer::ArchiveFolderMark;

VexoCore::SettingsSimple* settings()
{
    return SpSingleton<VexoCore::SettingsSimple>::instance();
}

// The patterns of the rows' paths below folder, however it is spelt.
QStringList prefixesOf(const QString& folder)
{
    // The closing slash keeps '/mnt/video' from matching rows in '/mnt/video2'. A folder given as
    // '/mnt/video/' yields '/mnt/video//' and '/mnt/video/'; given as '/mnt/video' it yields one
    // prefix, the duplicate being dropped.
    QStringList prefixes{folder + "/", QDir::cleanPath(folder) + "/"};
    prefixes.removeDuplicates();
    return prefixes;
}

QString likePattern(QString prefix)
{
    // The backslash is doubled first; done later, it would double the ones added for % and _.
    // '/mnt/my_disk/' becomes '/mnt/my\_disk/%', where the underscore matches only itself.
    prefix.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
    return prefix + "%";
}
} // namespace

bool ArchiveFolderIdentity::rowsNameFilesIn(VexoCore::DBSimple* db, const QString& folder)
{
    for (const QString& prefix : prefixesOf(folder))
    {
        QSqlQuery rows =
            db->execSelect("SELECT filePath FROM archive WHERE id > 1 AND filePath LIKE :p ESCAPE '\\'",
                           {{":p", likePattern(prefix)}});
        // LIKE may ignore case, depending on the database, while paths here differ by case, so
        // each hit is compared again exactly.
        while (rows.next())
            if (rows.value(0).toString().startsWith(prefix))
                return true;
    }
    return false;
}

bool ArchiveFolderIdentity::holdsRowFile(VexoCore::DBSimple* db, const QString& folder)
{
    for (const QString& prefix : prefixesOf(folder))
    {
        // The limit applies to each spelling of the folder, newest rows first. A folder that has
        // lost the files of its newest 50 rows thus counts as holding none, even if older ones
        // remain.
        QSqlQuery rows = db->execSelect(QString("SELECT filePath FROM archive WHERE id > 1 AND filePath LIKE "
                                                ":p ESCAPE '\\' ORDER BY id DESC LIMIT %1")
                                            .arg(RowFilesLooked),
                                        {{":p", likePattern(prefix)}});
        while (rows.next())
        {
            const QString file = rows.value(0).toString();
            if (file.startsWith(prefix) && QFileInfo(file).isFile())
                return true;
        }
    }
    return false;
}

QString ArchiveFolderIdentity::check(VexoCore::DBSimple* db, const QString& folder)
{
    const QString stored = settings()->value(ServerController::ArchiveFolders::IdentitySetting).toString();
    const QFileInfo info(folder);
    // Only something that exists and is no folder is turned down here. A missing folder goes on,
    // so that ArchiveDrive can give the reason when an identity is stored.
    if (info.exists() && !info.isDir())
        return "it is not a folder";
    // This branch asks no rows, so db may be null when an identity is stored; ArchiveFolderReturn
    // relies on that. The identity is registered before the question, so that the answer is given
    // with it in place.
    if (!stored.isEmpty())
    {
        ArchiveDrive::expect(folder, stored);
        return ArchiveDrive::awayReason(folder);
    }
    // No identity kept (an older install, or the settings put back from a
    // copy older than the folder's first use): an existing folder is taken
    // when it is the one the rows name (or no row names one), whatever mark
    // it holds; only an older version's mark, which no other archive has
    // written since, is taken as it is.
    if (!QFileInfo(folder).isDir())
        return "it is not the folder recorded into: its drive is away";
    const ArchiveFolderMark::Found found = ArchiveFolderMark::inspect(folder);
    // The tests run from cheap to costly: an older mark spares both queries, and files are looked
    // for on disk only when rows name the folder.
    if (found.kind != ArchiveFolderMark::Found::Older && rowsNameFilesIn(db, folder) &&
        !holdsRowFile(db, folder))
        return notRecordedInto(found);
    // A folder already marked keeps its identity and the setting adopts it; otherwise a new one is
    // made.
    const QString identity =
        found.kind == ArchiveFolderMark::Found::Identity ? found.identity : ArchiveFolderMark::newIdentity();
    // Marked before the setting is written: if marking throws, no identity is stored that the
    // folder does not carry, and the next check judges it anew.
    ArchiveFolderMark::mark(folder, identity);
    settings()->setValue(ServerController::ArchiveFolders::IdentitySetting, identity);
    settings()->sync();
    ArchiveDrive::expect(folder, identity);
    const QString mark = QLatin1String(ArchiveFolderMark::FileName);
    VexoCore::Log::info(
        kIdentityLog,
        QString("The archive folder '%1' is known by the identity %2 in its mark '%3' from now on%4")
            .arg(folder, identity, mark,
                 found.kind == ArchiveFolderMark::Found::None ||
                         found.kind == ArchiveFolderMark::Found::Identity
                     ? QString()
                     : QString(" (the mark found there %1: written anew)")
                           .arg(ArchiveFolderMark::describe(found))));
    return QString();
}

QString ArchiveFolderIdentity::notRecordedInto(const VexoStreamer::ArchiveFolderMark::Found& found)
{
    // An older mark does not get here from check, which accepts it, so the default case serves the
    // other kinds of mark.
    switch (found.kind)
    {
    case ArchiveFolderMark::Found::None:
        return "it is not the folder recorded into (no mark, none of its rows' files): its drive is away";
    case ArchiveFolderMark::Found::Identity:
        return QString("it holds the mark of another archive (%1) and none of its rows' files, and no "
                       "identity is kept for it: another drive is there; name the folder again to record "
                       "there")
            .arg(found.identity);
    default:
        return QString("its mark '%1' %2 and it holds none of its rows' files: its drive is away, or "
                       "another drive is there")
            .arg(QLatin1String(ArchiveFolderMark::FileName), ArchiveFolderMark::describe(found));
    }
}

QString ArchiveFolderIdentity::takeDefault(const QString& folder)
{
    const QString made = ServerController::AppController::createVideoBasePath(folder);
    for (const char* name :
         {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
          VexoStreamer::ContextProducer::FullTimelapseFolder})
        QDir().mkpath(made + "/" + QLatin1String(name));
    // The mark's own identity comes first, then the one already expected of this folder, and a new
    // one last. A default folder whose mark was lost thus gets the same identity back.
    QString identity = ArchiveFolderMark::identity(made);
    if (identity.isEmpty())
        identity = ArchiveDrive::expected(made);
    if (identity.isEmpty())
        identity = ArchiveFolderMark::newIdentity();
    ArchiveFolderMark::mark(made, identity);
    ArchiveDrive::expect(made, identity);
    return made;
}
} // namespace Corvane

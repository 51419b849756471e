/*
 * Compares the archive table with the recording files on disk, in both directions. The rows are
 * read first: that pass reports finished rows whose file is gone and gathers the ids by which the
 * walk over the folders then tells a file with a row from one without. A file without a row goes
 * to ArchiveController::rowsFromFile, whose answer decides whether it counts as restored, removed,
 * refused or kept. Kept files end up in the list file, which the next run reads before anything
 * else so as not to examine them twice.
 */
#include "ArchiveFilesCheck.h"

#include "vexoCore/CanonicalPath.h"
#include "vexoCore/Log.h"
#include "vexoCore/PrivateFiles.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoServerController/controller/ArchiveController.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace Corvane
{
namespace
{
const std::string kMain = "main";

// Names up to MaxNamedFiles files in lines of their own, then their number.
class NamedFiles
{
public:
    // line is a pattern: %1 takes the file and %2, where the pattern has one, the reason given to
    // add.
    explicit NamedFiles(QString line) : m_line(std::move(line)) {}
    void add(const QString& file, const QString& why = QString())
    {
        // The count goes on past the limit because summarise needs the full number: of 130 files
        // the first 100 are named, then one line says 130 in all, 30 of them not named.
        if (++m_count <= ArchiveFilesCheck::MaxNamedFiles)
            VexoCore::Log::warn(kMain, why.isEmpty() ? m_line.arg(file) : m_line.arg(file, why));
    }
    void summarise(const QString& what) const
    {
        if (m_count > ArchiveFilesCheck::MaxNamedFiles)
            VexoCore::Log::warn(kMain, QString("%1: %2 in all, %3 of them not named")
                                           .arg(what)
                                           .arg(m_count)
                                           .arg(m_count - ArchiveFilesCheck::MaxNamedFiles));
    }

private:
    QString m_line;
    int m_count = 0;
};
} // namespace

// The query for the rows is not guarded, so a refusal leaves by exception before a folder is
// walked or the list rewritten. A failure in rowsFromFile is caught for its file and the walk goes
// on.
void ArchiveFilesCheck::run(VexoCore::DBSimple* db, const QStringList& videoBasePaths,
                            const QString& namedList)
{
    QSet<QString> namedBefore;
    // A list that is absent or larger than MaxListBytes counts as empty: files without a row are
    // then examined and named as if for the first time.
    if (!namedList.isEmpty() && QFileInfo(namedList).isFile() && QFileInfo(namedList).size() <= MaxListBytes)
    {
        QFile list(namedList);
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& line : list.read(MaxListBytes).split('\n'))
                if (!line.isEmpty())
                    namedBefore.insert(QString::fromUtf8(line));
    }
    // Ids are taken from unfinished rows too, so that the file of a recording not yet final is not
    // mistaken for one without a row. Only final rows are checked for a missing file.
    QSet<QString> uuids;
    NamedFiles missing("Recording file missing, its row is kept (its disk may come back): '%1'");
    {
        QSqlQuery rows = db->execSelect("SELECT archiveUuid, filePath, final FROM archive WHERE id > 1", {});
        while (rows.next())
        {
            uuids.insert(rows.value(0).toString());
            const QString file = rows.value(1).toString();
            if (rows.value(2).toBool() && !file.isEmpty() && !QFileInfo::exists(file))
                missing.add(file);
        }
    }
    missing.summarise("Recording files missing with their rows kept");

    NamedFiles unnamed("Recording file without a row kept: '%1' (its row was lost and %2: the file stays "
                       "for the administrator)");
    QStringList withoutRows;
    int namedEarlier = 0;
    QStringList bases;
    // Two spellings of one folder give the same canonical path and are walked once. A folder
    // without a canonical path is left out, which also keeps its earlier entries in the list
    // below.
    for (const QString& folder : videoBasePaths)
    {
        const QString base = VexoCore::CanonicalPath::of(folder);
        if (!base.isEmpty() && !bases.contains(base))
            bases << base;
    }
    int madeAgain = 0;
    NamedFiles refused("Recording file without a row kept: '%1' (its rows cannot be written now: %2; they "
                       "are tried again at the next start)");
    // Holds the database's first refusal. Once set, it is the reason logged for each later file
    // that would need rows.
    QString refusal;
    ServerController::ArchiveController archiveRows(db);
    // Each archive folder goes with the event type its restored rows get, as the folder is what
    // tells the kinds of recording apart here.
    const std::pair<const char*, int> folders[] = {
        {VexoStreamer::ContextProducer::EventsFolder, ServerController::ArchiveController::EventType},
        {VexoStreamer::ContextProducer::TimelapseFolder,
         ServerController::ArchiveController::TimelapseEventType},
        {VexoStreamer::ContextProducer::FullTimelapseFolder,
         ServerController::ArchiveController::TimelapseFullType}};
    for (const QString& base : bases)
        for (const auto& [name, type] : folders)
        {
            const QString archive = base + "/" + QLatin1String(name);
            // An archive folder that is itself a link is not entered, and the walk takes no linked
            // files, so files kept elsewhere are not treated as this archive's.
            const QFileInfo info(archive);
            if (!info.isDir() || info.isSymLink())
                continue;
            QDirIterator walk(archive, {"*.flv"}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                              QDirIterator::Subdirectories);
            while (walk.hasNext())
            {
                const QString file = walk.next();
                // A recording's file is named after its id.
                if (uuids.contains(walk.fileInfo().completeBaseName()))
                    continue;
                // This test comes before the one for a refusal, so a file already listed stays
                // listed even when the database refuses rows in this run.
                if (namedBefore.contains(file))
                {
                    // Looked into at an earlier start: what it holds has not
                    // changed, and the keys it could name are gone.
                    withoutRows << file;
                    ++namedEarlier;
                    continue;
                }
                // Named again, and tried again, at the next start; once the
                // database refused, the others are not read.
                if (!refusal.isEmpty())
                {
                    refused.add(file, refusal);
                    continue;
                }
                // A file this server wrote gets its rows again from itself.
                QString said;
                ServerController::ArchiveController::FileRows done =
                    ServerController::ArchiveController::FileRows::NotKnown;
                try
                {
                    done = archiveRows.rowsFromFile(file, type, &said);
                }
                catch (const std::exception& e)
                {
                    refusal = QString::fromUtf8(e.what());
                    // A refused file is not put in withoutRows: left off the list, it is examined
                    // afresh at the next start.
                    refused.add(file, refusal);
                    continue;
                }
                if (done == ServerController::ArchiveController::FileRows::Made)
                {
                    if (++madeAgain <= MaxNamedFiles)
                        VexoCore::Log::warn(kMain,
                                            QString("Recording file without a row given its rows again "
                                                    "from the file: '%1' (%2)")
                                                .arg(file, said));
                    // The new id joins the set so that another file of the same name, met later in
                    // the walk, counts as having a row.
                    uuids.insert(walk.fileInfo().completeBaseName());
                    continue;
                }
                if (done == ServerController::ArchiveController::FileRows::RemovedWithoutVideo)
                {
                    VexoCore::Log::warn(
                        kMain, QString("Recording file without a row removed: '%1' (%2)").arg(file, said));
                    continue;
                }
                withoutRows << file;
                unnamed.add(file, said);
            }
        }
    unnamed.summarise("Recording files without a row kept");
    refused.summarise("Recording files without a row kept, their rows refused by the database");
    if (madeAgain > MaxNamedFiles)
        VexoCore::Log::warn(kMain, QString("Recording files without a row given their rows again from the "
                                           "files: %1 in all, %2 of them not named")
                                       .arg(madeAgain)
                                       .arg(madeAgain - MaxNamedFiles));
    if (namedEarlier > 0)
        VexoCore::Log::warn(
            kMain,
            QString("Recording files without a row kept, named at an earlier start: %1").arg(namedEarlier));
    // With earlier entries but nothing left to list, the code goes on and writes an empty list, so
    // that entries since settled do not linger.
    if (namedList.isEmpty() || (withoutRows.isEmpty() && namedBefore.isEmpty()))
        return;
    // Only the files still without a row stay listed, and those of folders
    // not looked into (away).
    for (const QString& file : namedBefore)
        if (std::none_of(bases.begin(), bases.end(),
                         [&](const QString& base) { return VexoCore::CanonicalPath::isInside(file, base); }))
            withoutRows << file;
    // One path per line in UTF-8, the form read back at the top of run. Paths must match to the
    // letter, which they do as both come from the canonical base.
    QByteArray text;
    for (const QString& file : withoutRows)
        text += file.toUtf8() + '\n';
    if (!VexoCore::PrivateFiles::writePrivateFile(namedList, text))
        VexoCore::Log::warn(kMain,
                            QString("The list of recording files without a row '%1' cannot be written: "
                                    "they are named again at the next start")
                                .arg(namedList));
}
} // namespace Corvane

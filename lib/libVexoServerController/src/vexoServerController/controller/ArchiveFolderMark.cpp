/*
 * Tells an archive folder from a bare directory by what lies in it. isMarked looks for the mark
 * file and holdsArchive for the recorder's sub-folders; mark writes the file after asking
 * isMarked. No state is kept in memory, so each call answers from the disk as it is at that
 * moment.
 */
#include "vexoServerController/controller/ArchiveFolderMark.h"

#include "vexoRestreamer/ContextProducer.h"

#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace ServerController
{
const char* const ArchiveFolderMark::FileName = ".corvaneArchive";

bool ArchiveFolderMark::isMarked(const QString& folder)
{
    // Without the empty check the path would become "/.corvaneArchive", a file at the root of the
    // file system.
    return !folder.isEmpty() && QFileInfo(folder + "/" + QLatin1String(FileName)).isFile();
}

bool ArchiveFolderMark::holdsArchive(const QString& folder)
{
    for (const char* name :
         {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
          VexoStreamer::ContextProducer::FullTimelapseFolder})
        if (QFileInfo(folder + "/" + QLatin1String(name)).isDir())
            return true;
    return false;
}

void ArchiveFolderMark::mark(const QString& folder)
{
    if (isMarked(folder))
        return;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no partial mark for isMarked to find.
    QSaveFile file(folder + "/" + QLatin1String(FileName));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("The media server records into this folder: keep this file with it.\n") <= 0 ||
        !file.commit())
        throw std::runtime_error(QString("the archive folder '%1' cannot be marked: %2")
                                     .arg(folder, file.errorString())
                                     .toStdString());
}
} // namespace ServerController

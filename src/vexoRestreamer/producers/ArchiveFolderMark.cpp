#include "vexoRestreamer/producers/ArchiveFolderMark.h"

#include "vexoRestreamer/ContextProducer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <stdexcept>

namespace VexoStreamer
{
namespace
{
const QByteArray kIdentityLine = "identity: ";

QString markPath(const QString& folder)
{
    return folder + "/" + QLatin1String(ArchiveFolderMark::FileName);
}
} // namespace

const char* const ArchiveFolderMark::FileName = ".corvaneArchive";

bool ArchiveFolderMark::isMarked(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(markPath(folder)).isFile();
}

QString ArchiveFolderMark::identity(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QFileInfo info(markPath(folder));
    // Only a plain file is read (a named pipe put there would block).
    if (!info.isFile() || info.size() > MaxBytes)
        return QString();
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : file.read(MaxBytes).split('\n'))
        if (line.startsWith(kIdentityLine))
            return QString::fromLatin1(line.mid(kIdentityLine.size()).trimmed());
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
    if (identity.isEmpty())
        throw std::runtime_error("an archive folder's mark needs an identity");
    if (ArchiveFolderMark::identity(folder) == identity)
        return;
    QSaveFile file(markPath(folder));
    const QByteArray text = "The media server records into this folder: keep this file with it.\n" +
                            kIdentityLine + identity.toLatin1() + "\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error(QString("the archive folder '%1' cannot be marked: %2")
                                     .arg(folder, file.errorString())
                                     .toStdString());
}
} // namespace VexoStreamer

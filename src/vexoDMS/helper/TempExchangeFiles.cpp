/*
 * Builds exchange file paths from the program's folder, the exchange folder and a process-wide
 * counter, and reads the helpers' JSON back through one parse routine.
 */
#include "vexoDMS/helper/TempExchangeFiles.h"

#include "vexoDMS/ServerStatics.h"

#include "vexoCore/BootstrapBase.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace Corvane
{
namespace
{
std::atomic<qint32> tempFileCounter{0};
}

std::string nextTempFileNumber()
{
    // fetch_add returns the value before the addition, hence the + 1; threads calling at once get
    // different numbers.
    return std::to_string(tempFileCounter.fetch_add(1) + 1);
}

QString applicationDirPrefix()
{
    // The program's folder of the installation (a test's moved root has its own).
    return VexoCore::BootstrapBase::programFolder() + "/";
}

QString installedPath(const std::string& relative)
{
    return QDir::cleanPath(applicationDirPrefix() + QString::fromStdString(relative));
}

QString tempJsonFolder()
{
    // cleanPath below drops a trailing slash, so that path() names the parent and not the folder
    // itself. Without that parent nothing is made, yet the path is still returned.
    const QString folder = applicationDirPrefix() + QString::fromStdString(tempJsonDir);
    // Single level: the database folder above it belongs to start-up.
    if (QFileInfo(QFileInfo(QDir::cleanPath(folder)).path()).isDir())
        VexoCore::PrivateFiles::ensurePrivateDir(folder);
    return folder;
}

std::string newTempFilePath()
{
    return (tempJsonFolder() + QString::fromStdString(nextTempFileNumber())).toStdString();
}

bool parseHelperJson(const QByteArray& text, QJsonDocument& document)
{
    // Overwrites document on a failure too, with the null document the result is read from.
    document = VexoCore::JsonText::parse(text);
    return !document.isNull();
}

bool readHelperJsonFile(const QString& path, QJsonDocument& document, bool* opened)
{
    QFile file(path);
    const bool isOpen = file.open(QIODevice::ReadOnly);
    if (opened)
        *opened = isOpen;
    // Here document keeps what it held before.
    if (!isOpen)
        return false;
    return parseHelperJson(file.readAll(), document);
}
} // namespace Corvane

#include "vexoServerController/controller/DeviceSourceCheck.h"

#include "fpp/CaptureDevices.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace ServerController
{
bool DeviceSourceCheck::isAllowed(int typeCode, const QString& source, const QStringList& serverFolders)
{
    switch (typeCode)
    {
    case 2:
        return isCameraUrl(source);
    case 3:
        return !source.isEmpty() && !fpp::CaptureDevices::v4l2Node(source.toStdString()).empty();
    case 4:
        return isVideoFile(source, serverFolders);
    case 5:
        return isScreenIndex(source);
    default:
        return false;
    }
}

bool DeviceSourceCheck::isServerMachineSource(int typeCode)
{
    return typeCode == 3 || typeCode == 4 || typeCode == 5;
}

bool DeviceSourceCheck::isCameraUrl(const QString& source)
{
    return isTestable(source, false);
}

bool DeviceSourceCheck::isTestable(const QString& source, bool webAllowed)
{
    if (hasControlOrSpace(source))
        return false;
    const QUrl url(source, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool camera = scheme == QLatin1String("rtsp") || scheme == QLatin1String("rtsps");
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    return url.isValid() && (camera || (web && webAllowed)) && !url.host().isEmpty();
}

bool DeviceSourceCheck::hasControlOrSpace(const QString& text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return true;
    return false;
}

bool DeviceSourceCheck::isScreenIndex(const QString& source)
{
    bool ok = false;
    const int index = source.toInt(&ok);
    return ok && index >= 0 && source.trimmed() == source;
}

bool DeviceSourceCheck::isVideoFile(const QString& source, const QStringList& serverFolders)
{
    if (source.isEmpty())
        return false;
    const QFileInfo file(source);
    if (!file.exists() || !file.isFile())
        return false;
    // Links and ".." are resolved before the folders are compared.
    const QString path = file.canonicalFilePath();
    if (path.isEmpty())
        return false;
    for (const QString& folder : serverFolders)
    {
        if (folder.isEmpty())
            continue;
        QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            root = QDir::cleanPath(QDir(folder).absolutePath());
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return false;
    }
    return true;
}
} // namespace ServerController

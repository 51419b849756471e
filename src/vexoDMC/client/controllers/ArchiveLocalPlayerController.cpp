/*
 * Keeps recordings in two maps, from device id to start time to item, and answers questions about
 * a moment from them. Rows enter through addItem and leave through clearAllMaps, and both lookups
 * hand back the stored JSON row, not the parsed item. The path helpers do not use the maps:
 * fileUrl and fileIsHere both build on localPath.
 */
#include "vexoDMC/client/controllers/ArchiveLocalPlayerController.h"

#include "vexoDMC/client/controllers/AppController.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace ClientController
{
ArchiveLocalPlayerController::ArchiveLocalPlayerController(QQuickItem* parent) : ControllerDesktopBase(parent)
{
}

void ArchiveLocalPlayerController::addItem(QJsonObject jsonObject)
{
    // Going through QVariant accepts numbers and numeric text alike; a missing type becomes 0, so
    // the row is dropped.
    const int type = jsonObject.value("type").toVariant().toInt();
    IntervalMap* map = nullptr;
    if (type == 1 || type == 3)
        map = &m_timelapses;
    else if (type == 2)
        map = &m_events;
    else
        return;
    auto item = QSharedPointer<IntervalItem>::create();
    item->dtStart = jsonObject.value("dtStart").toVariant().toDouble();
    item->dtEnd = jsonObject.value("dtEnd").toVariant().toDouble();
    item->row = jsonObject;
    DeviceIntervals& device = (*map)[jsonObject.value("rstIDDevice").toVariant().toDouble()];
    // QMap::insert replaces the value of an equal key, so this test is what keeps the first row.
    if (!device.contains(item->dtStart))
        device.insert(item->dtStart, item);
}

QSharedPointer<ArchiveLocalPlayerController::IntervalItem>
ArchiveLocalPlayerController::covering(const IntervalMap& map, double deviceId, double value)
{
    const auto device = map.constFind(deviceId);
    if (device == map.constEnd())
        return {};
    // Recordings may overlap, so the scan starts at the earliest one and stops at the first start
    // after the value. With 100 to 300 and 200 to 250 stored, 220 returns the first of them and
    // 320 returns nothing.
    for (auto it = device->constBegin(); it != device->constEnd() && it.key() <= value; ++it)
        if (it.value()->dtEnd >= value)
            return it.value();
    return {};
}

QSharedPointer<ArchiveLocalPlayerController::IntervalItem>
ArchiveLocalPlayerController::firstFrom(const IntervalMap& map, double deviceId, double value)
{
    const auto device = map.constFind(deviceId);
    if (device == map.constEnd())
        return {};
    // The first key not below the value: with starts 100 and 200, a value of 100 gives 100, 101
    // gives 200 and 201 gives the end.
    const auto it = device->lowerBound(value);
    return it == device->constEnd() ? QSharedPointer<IntervalItem>() : it.value();
}

QJsonObject ArchiveLocalPlayerController::findInterval(double deviceId, double value) const
{
    QSharedPointer<IntervalItem> found = covering(m_events, deviceId, value);
    if (!found)
        found = covering(m_timelapses, deviceId, value);
    return found ? found->row : QJsonObject();
}

QJsonObject ArchiveLocalPlayerController::findNearestRightBoundInterval(double deviceId, double value) const
{
    const QSharedPointer<IntervalItem> event = firstFrom(m_events, deviceId, value);
    const QSharedPointer<IntervalItem> timelapse = firstFrom(m_timelapses, deviceId, value);
    if (event && timelapse)
        return timelapse->dtStart < event->dtStart ? timelapse->row : event->row;
    if (event)
        return event->row;
    if (timelapse)
        return timelapse->row;
    return QJsonObject();
}

QString ArchiveLocalPlayerController::localPath(const QString& path)
{
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    // A path below the archive folder (what a user other than the
    // administrator is shown): the folder of the media server on this
    // computer, as its settings file names it. Reading never creates the file.
    const QString settingsPath = AppController::serverSettingsPath();
    if (!QFileInfo(settingsPath).isFile())
        return QString();
    const VexoCore::SettingsSimple file(settingsPath, QSettings::IniFormat);
    const QString base = file.value("generalSettings/videoBasePath", QVariant()).toString();
    // An empty base must not reach QDir, which would take it as the current folder and resolve the
    // path there.
    return base.isEmpty() ? QString() : QDir(base).filePath(path);
}

QString ArchiveLocalPlayerController::fileUrl(const QString& path) const
{
    const QString local = localPath(path);
    return local.isEmpty() ? QString() : QUrl::fromLocalFile(local).toString();
}

bool ArchiveLocalPlayerController::fileIsHere(const QString& path) const
{
    const QString local = localPath(path);
    const QFileInfo info(local);
    // A folder of that name, or a file this user may not read, counts as not here.
    return !local.isEmpty() && info.isFile() && info.isReadable();
}

QString ArchiveLocalPlayerController::shortLocalDateTime(double epoch) const
{
    VexoCore::Utils utils;
    return utils.utcmsec2LocalDateTime(qint64(epoch));
}

void ArchiveLocalPlayerController::clearAllMaps()
{
    m_timelapses.clear();
    m_events.clear();
}
} // namespace ClientController

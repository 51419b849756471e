#pragma once
// Index of one day's recordings per device for the archive page's local
// playback: which recording covers a moment, and which recording starts next.
// Timelapse segments (types 1 and 3) and event recordings (type 2) are kept
// in separate maps; an event wins over a timelapse that covers the same
// moment. Talks to no server controller.
// Thread: GUI. Owner: the QML engine (one item per archive page).
#include "vexoClientController/controller/ControllerDesktopBase.h"

#include <QJsonObject>
#include <QMap>
#include <QSharedPointer>

namespace ClientController
{
class ArchiveLocalPlayerController : public ControllerDesktopBase
{
    Q_OBJECT
public:
    struct IntervalItem
    {
        double dtStart = 0;
        double dtEnd = 0;
        QJsonObject row;
    };
    using DeviceIntervals = QMap<double, QSharedPointer<IntervalItem>>;
    using IntervalMap = QMap<double, DeviceIntervals>;

    explicit ArchiveLocalPlayerController(QQuickItem* parent = nullptr);
    ~ArchiveLocalPlayerController() override = default;

    // Indexes an archive row by its "rstIDDevice" and "dtStart"; the first
    // row of a device with a given start stays, rows of other types are
    // ignored.
    Q_INVOKABLE void addItem(QJsonObject jsonObject);
    // The row that covers the moment (both ends inclusive), events first;
    // an empty object when none does.
    Q_INVOKABLE QJsonObject findInterval(double deviceId, double value) const;
    // The earliest row that starts at or after the moment (an event on a
    // tie); an empty object when none does.
    Q_INVOKABLE QJsonObject findNearestRightBoundInterval(double deviceId, double value) const;
    Q_INVOKABLE void clearAllMaps();
    Q_INVOKABLE void printMap() const {}

    // The player's address of a recorded file ("file://" URL of the path);
    // empty for an empty path. A row's path is absolute for the
    // administrator and below the archive folder for other users; the
    // latter is found in the archive folder of the media server on this
    // computer (localPath).
    Q_INVOKABLE QString fileUrl(const QString& path) const;
    // Whether the recorded file lies on this computer (a client signed in
    // to a media server on another machine sees that server's paths).
    Q_INVOKABLE bool fileIsHere(const QString& path) const;
    // The file on this computer that a row's path names: an absolute path
    // as it is, a relative one below the archive folder that the settings
    // file of the media server on this computer names; empty when there is
    // none.
    static QString localPath(const QString& path);
    // A moment (milliseconds since the epoch) in the short relative local form.
    Q_INVOKABLE QString shortLocalDateTime(double epoch) const;

private:
    static QSharedPointer<IntervalItem> covering(const IntervalMap& map, double deviceId, double value);
    static QSharedPointer<IntervalItem> firstFrom(const IntervalMap& map, double deviceId, double value);

    IntervalMap m_timelapses;
    IntervalMap m_events;
};
} // namespace ClientController

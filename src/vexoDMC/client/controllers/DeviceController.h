#pragma once
// The client's face of the media server's "device" controller: the device
// list that the live view, the archive and the device screens share (one
// list for every item, each item with its own sorting and filtering view),
// the live-video requests (direct: an even RTP port and RTCP = RTP + 1 of
// this machine; through the relay: the punched peers' addresses), the tile
// SDP files (in this process's own folder, TileSdpFolder), and the server's detection pushes for the tiles.
// Thread: GUI. Owner: the QML engine (several items at once); the shared list
// lives until the program ends.
#include "vexoDMC/client/controllers/ListControllerBase.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <mutex>

namespace ClientController
{
class DeviceController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit DeviceController(QQuickItem* parent = nullptr);
    ~DeviceController() override = default;

    bool processMessage(const QString& action, SpDto message) override;

    // A free even UDP port P of this machine whose neighbour P + 1 was free
    // too when asked, and not among `taken`; both are released again.
    static quint16 chooseEvenPortPair(const QSet<quint16>& taken = QSet<quint16>());

    Q_INVOKABLE void trGetSDP(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trGetSDPP2P(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trTest(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trSyncData(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trCleanUserData(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trDeviceCount(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trUpdate(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void trRestartCamera(VexoCore::DTO& mapParams);
    // Writes the answer's "sdpContent" to "<TileSdpFolder>/<id>.sdp", "id"
    // being the answer's positive integer device id, and returns the file's
    // path; returns "" and writes nothing when the text is blank, the id is
    // not a positive integer, or the folder or the file cannot be written.
    Q_INVOKABLE QString createSDPFile(QJsonObject entry);
    // The player's address of a local file.
    Q_INVOKABLE QString fileUrl(const QString& path) const;

signals:
    void saGetSDP(QJsonObject mapParams);
    void saGetSDPP2P(QJsonObject mapParams);
    void saTest(QJsonObject mapParams);
    void srObjectsDetected(QJsonObject mapParams);
    void srFaceDetected(QJsonObject mapParams);
    void srLicplateDetected(QJsonObject mapParams);
    void saDeviceCount(QJsonObject mapParams);
    void saSyncData(QJsonObject mapParams);
    // The media server ended this connection's live view of "deviceID"
    // ("reason" "replaced": another connection of the same user took it).
    void srLiveViewEnded(QJsonObject mapParams);

private:
    static std::mutex s_portMutex;
    // The RTP port last handed to each device's player, by device id (one
    // entry a device): the ports are released before the player binds them,
    // so a live request never takes another device's port (two players on
    // one port: one of them would never show a picture).
    static QHash<QString, quint16> s_livePorts;
};
} // namespace ClientController

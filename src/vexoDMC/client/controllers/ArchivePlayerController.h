#pragma once
// The client's item for archive streams played by the media server
// ("archivePlayer"): names each stream by a braced UUID key, keeps the map of
// its open streams, passes the answers and pushes of those streams to QML,
// and writes a stream's SDP text into a file for the player. Stream keys
// that come in messages are used only when this item made them.
// Thread: GUI. Owner: the QML engine (one item per player view).
#include "vexoClientController/controller/ControllerDesktopBase.h"

#include <QJsonObject>
#include <QMap>

namespace ClientController
{
class ArchivePlayerController : public ControllerDesktopBase
{
    Q_OBJECT
public:
    explicit ArchivePlayerController(QQuickItem* parent = nullptr);
    ~ArchivePlayerController() override = default;

    bool processMessage(const QString& action, SpDto message) override;

    Q_INVOKABLE void trCreateVideo(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trPlayVideo(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trPauseVideo(VexoCore::DTO& mapParams);
    // Returns the request as sent, with its new "_requestId".
    Q_INVOKABLE QJsonObject trJumpVideo(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trRemoveVideo(VexoCore::DTO& mapParams);
    Q_INVOKABLE QString getStremKeyByIDDevice(int id) const;
    Q_INVOKABLE void clearStreamMap() { m_streams.clear(); }
    // Writes the entry's "sdp" text to "<current folder>/sdp_archive/<streamKey>.sdp"
    // and returns the path; an empty text when there is no SDP text or the
    // key is not one of this item's streams.
    Q_INVOKABLE QString createSDPFile(QJsonObject entry);

    // The folder of the archive SDP files (absolute).
    static QString sdpFolder();
    int streamCount() const { return m_streams.size(); }

signals:
    void saCreateVideo(QJsonObject mapParams);
    void saRemoveVideo(QJsonObject mapParams);
    void saPlayVideo(QJsonObject mapParams);
    void saPauseVideo(QJsonObject mapParams);
    void saSeekVideo(QJsonObject mapParams);
    void srPosition(QJsonObject mapParams);
    void saJumpVideo(QJsonObject mapParams);
    void srNewSDP(QJsonObject mapParams);

private:
    // A key of this item's map in the braced-UUID form.
    bool isOwnStream(const QJsonValue& key) const;

    QMap<QString, QJsonObject> m_streams;
};
} // namespace ClientController

#pragma once
// The QML item that shows a player's pictures ("VlcVideoSurface", also
// registered as "VlcVideoOutput"): each new picture becomes a texture of the
// scene graph, drawn within the item by `fillMode` (keep the aspect ratio,
// stretch, or fill and crop). Works with every Qt Quick back end, the
// software one included.
// Thread: GUI; updatePaintNode runs on the render thread while the GUI thread
// is blocked. Owner: its QML parent.
#include <QPointer>
#include <QQuickItem>

namespace QmlVlc
{
class VlcPlayer;

class VlcVideoSurface : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QmlVlc::VlcPlayer* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
public:
    enum FillMode
    {
        Stretch = 0,
        PreserveAspectFit = 1,
        PreserveAspectCrop = 2
    };
    Q_ENUM(FillMode)

    explicit VlcVideoSurface(QQuickItem* parent = nullptr);
    ~VlcVideoSurface() override;

    VlcPlayer* source() const { return m_source; }
    void setSource(VlcPlayer* source);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);

    // Where a picture of this size is drawn inside the item.
    QRectF targetRect(const QSize& picture) const;

signals:
    void sourceChanged();
    void fillModeChanged();

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void reportSize();

    QPointer<VlcPlayer> m_source;
    FillMode m_fillMode = PreserveAspectFit;
    QMetaObject::Connection m_frameConnection;
};
} // namespace QmlVlc

#pragma once
// The QML item that shows a player's pictures ("VlcVideoSurface", also
// registered as "VlcVideoOutput"): each new picture becomes a texture of the
// scene graph, drawn within the item by `fillMode` (keep the aspect ratio,
// stretch, or fill and crop). Works with every Qt Quick back end, the
// software one included.
// It tells its player whether it is shown (visible in a window that is
// exposed and not minimised) and the box it draws in, in device pixels, so
// that the pictures are converted at the size they are drawn and not at all
// while no surface shows them; it asks for a new frame of the scene only
// when a new picture comes while it is shown, and uploads each picture once.
// Thread: GUI; updatePaintNode runs on the render thread while the GUI thread
// is blocked. Owner: its QML parent.
#include <QImage>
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
    // Whether the pictures are shown now (for tests and statistics).
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // Pictures uploaded to the scene graph since the item was made.
    Q_PROPERTY(int uploads READ uploads)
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
    bool shown() const { return m_shown; }
    int uploads() const { return m_uploads; }

    // Where a picture of this size is drawn inside the item.
    QRectF targetRect(const QSize& picture) const;

signals:
    void sourceChanged();
    void fillModeChanged();
    void shownChanged();

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void reportView();
    void onFrame();
    void watchWindow(QQuickWindow* window);

    QPointer<VlcPlayer> m_source;
    FillMode m_fillMode = PreserveAspectFit;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_visibilityConnection;
    QPointer<QQuickWindow> m_window;
    bool m_shown = false;
    // The picture the node holds, and the item's size and fill it was placed
    // for.
    qint64 m_nodeKey = 0;
    QSizeF m_nodeSize;
    FillMode m_nodeMode = PreserveAspectFit;
    int m_uploads = 0;
};
} // namespace QmlVlc

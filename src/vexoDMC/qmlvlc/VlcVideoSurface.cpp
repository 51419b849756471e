/*
 * Links a player's pictures to a node of the scene graph. Changes of source, fill mode, geometry,
 * window, visibility and exposure end in reportView, which works out m_shown and hands the player
 * the view. A new picture only requests an update in onFrame; updatePaintNode fetches it later and
 * compares it with the m_node fields to skip needless work.
 */
#include "vexoDMC/qmlvlc/VlcVideoSurface.h"

#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

namespace QmlVlc
{
VlcVideoSurface::VlcVideoSurface(QQuickItem* parent) : QQuickItem(parent)
{
    // Qt Quick calls updatePaintNode only for items with this flag.
    setFlag(ItemHasContents, true);
}

VlcVideoSurface::~VlcVideoSurface()
{
    // The guarded pointer is null when the player was destroyed first.
    if (m_source)
        m_source->removeSurface(this);
}

void VlcVideoSurface::setSource(VlcPlayer* source)
{
    if (source == m_source)
        return;
    disconnect(m_frameConnection);
    if (m_source)
        m_source->removeSurface(this);
    m_source = source;
    if (m_source)
        m_frameConnection = connect(m_source, &VlcPlayer::frameReady, this, &VlcVideoSurface::onFrame);
    // Comes after m_source is set, so that the view goes to the new player.
    reportView();
    emit sourceChanged();
    update();
}

void VlcVideoSurface::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    reportView();
    emit fillModeChanged();
    update();
}

void VlcVideoSurface::onFrame()
{
    // A picture nobody sees asks for no frame of the scene: it is drawn
    // when the surface is shown again.
    if (m_shown)
        update();
}

void VlcVideoSurface::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    reportView();
}

void VlcVideoSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        watchWindow(value.window);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        reportView();
}

void VlcVideoSurface::watchWindow(QQuickWindow* window)
{
    // An item can move between windows: the filter and the connection must leave the old one
    // first, or its events would still lead to reportView.
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_visibilityConnection);
    m_window = window;
    if (!window)
        return;
    // Exposure (mapped, unmapped, minimised) comes as an event of the
    // window; its visibility as a signal.
    window->installEventFilter(this);
    m_visibilityConnection = connect(window, &QWindow::visibilityChanged, this, &VlcVideoSurface::reportView);
}

bool VlcVideoSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        reportView();
    return QQuickItem::eventFilter(watched, event);
}

void VlcVideoSurface::reportView()
{
    QQuickWindow* win = window();
    const bool shown = win && isVisible() && win->isExposed() && win->visibility() != QWindow::Minimized &&
                       win->visibility() != QWindow::Hidden && width() > 0 && height() > 0;
    const bool changed = shown != m_shown;
    // Stored before the player is called and shownChanged is emitted, so that code reached from
    // there reads the new state.
    m_shown = shown;
    if (m_source)
    {
        DisplayHint view;
        view.shown = shown;
        view.keepAspect = m_fillMode == PreserveAspectFit;
        // The box is in device pixels: an item of 640x360 at ratio 1.5 asks for 960x540.
        const qreal ratio = win ? win->effectiveDevicePixelRatio() : 1.0;
        // Cropping shows part of the picture enlarged: it wants full pictures.
        if (m_fillMode != PreserveAspectCrop)
            view.box = (QSizeF(width(), height()) * ratio).toSize();
        m_source->setSurfaceView(this, view);
    }
    if (changed)
    {
        // onFrame dropped its requests while the surface was hidden, so the current picture has to
        // be asked for now.
        if (shown)
            update();
        emit shownChanged();
    }
}

QRectF VlcVideoSurface::targetRect(const QSize& picture) const
{
    const QRectF box(0, 0, width(), height());
    if (m_fillMode == Stretch || picture.isEmpty())
        return box;
    // A 1920x1080 picture in a 400x400 item: fit gives 400x225 at y 87.5, crop gives about 711x400
    // at x -155.6, reaching over both sides.
    QSizeF size(picture);
    size.scale(box.size(),
               m_fillMode == PreserveAspectFit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    return QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
}

QSGNode* VlcVideoSurface::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    const QImage frame = m_source ? m_source->currentFrame() : QImage();
    if (frame.isNull() || width() <= 0 || height() <= 0 || !window())
    {
        // The old node is ours to delete when none is returned. Clearing the key makes the next
        // node upload its picture.
        delete oldNode;
        m_nodeKey = 0;
        return nullptr;
    }
    auto* node = static_cast<QSGSimpleTextureNode*>(oldNode);
    // A hidden surface uploads nothing: it draws the current picture when
    // shown again. Neither does the same picture in the same place.
    if (node &&
        (!m_shown || (m_nodeKey == frame.cacheKey() && m_nodeSize == size() && m_nodeMode == m_fillMode)))
        return node;
    if (!node)
    {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    if (m_nodeKey != frame.cacheKey() || !node->texture())
    {
        // The node owns its texture: setting a new one deletes the old one.
        node->setTexture(window()->createTextureFromImage(frame));
        // Copies of a QImage that share their data have the same key, so an equal key means the
        // picture is already uploaded.
        m_nodeKey = frame.cacheKey();
        ++m_uploads;
    }
    m_nodeSize = size();
    m_nodeMode = m_fillMode;
    QRectF target = targetRect(frame.size());
    if (m_fillMode == PreserveAspectCrop)
    {
        // Draw only the part of the picture that falls inside the item.
        const QRectF box(0, 0, width(), height());
        const QRectF visible = target.intersected(box);
        // Picture pixels per item unit. For 1920x1080 in 400x400 the factor is 2.7: the 155.6
        // units cut off at the left become 420 pixels, and the source is the 1080x1080 square from
        // x 420.
        const qreal sx = frame.width() / target.width();
        const qreal sy = frame.height() / target.height();
        node->setSourceRect(QRectF((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
                                   visible.width() * sx, visible.height() * sy));
        target = visible;
    }
    else
        node->setSourceRect(QRectF(QPointF(0, 0), frame.size()));
    node->setRect(target);
    return node;
}
} // namespace QmlVlc

#include "vexoDMC/qmlvlc/VlcVideoSurface.h"

#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

namespace QmlVlc
{
VlcVideoSurface::VlcVideoSurface(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

VlcVideoSurface::~VlcVideoSurface()
{
    if (m_source)
        m_source->setSurfaceSize(this, QSize());
}

void VlcVideoSurface::setSource(VlcPlayer* source)
{
    if (source == m_source)
        return;
    disconnect(m_frameConnection);
    if (m_source)
        m_source->setSurfaceSize(this, QSize());
    m_source = source;
    if (m_source)
        m_frameConnection = connect(m_source, &VlcPlayer::frameReady, this, &QQuickItem::update);
    reportSize();
    emit sourceChanged();
    update();
}

void VlcVideoSurface::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    reportSize();
    emit fillModeChanged();
    update();
}

void VlcVideoSurface::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    reportSize();
}

void VlcVideoSurface::reportSize()
{
    if (!m_source)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Cropping shows part of the picture enlarged: ask for full pictures.
    const QSize size =
        m_fillMode == PreserveAspectCrop ? QSize() : (QSizeF(width(), height()) * ratio).toSize();
    m_source->setSurfaceSize(this, size);
}

QRectF VlcVideoSurface::targetRect(const QSize& picture) const
{
    const QRectF box(0, 0, width(), height());
    if (m_fillMode == Stretch || picture.isEmpty())
        return box;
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
        delete oldNode;
        return nullptr;
    }
    auto* node = static_cast<QSGSimpleTextureNode*>(oldNode);
    if (!node)
    {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    // The node owns its texture: setting a new one deletes the old one.
    node->setTexture(window()->createTextureFromImage(frame));
    QRectF target = targetRect(frame.size());
    if (m_fillMode == PreserveAspectCrop)
    {
        // Draw only the part of the picture that falls inside the item.
        const QRectF box(0, 0, width(), height());
        const QRectF visible = target.intersected(box);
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

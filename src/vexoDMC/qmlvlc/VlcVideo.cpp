/*
 * Keeps the picture size and signals it only when it changes.
 */
#include "vexoDMC/qmlvlc/VlcVideo.h"

namespace QmlVlc
{
void VlcVideo::setSize(const QSize& size)
{
    if (size == m_size)
        return;
    m_size = size;
    emit sizeChanged();
}
} // namespace QmlVlc

#pragma once
// The `video` sub-object of a player item: the size of the pictures it
// delivers. Thread: GUI. Owner: its player (QObject parent).
#include <QObject>
#include <QSize>

namespace QmlVlc
{
class VlcVideo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int width READ width NOTIFY sizeChanged)
    Q_PROPERTY(int height READ height NOTIFY sizeChanged)
public:
    using QObject::QObject;
    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }
    void setSize(const QSize& size);

signals:
    void sizeChanged();

private:
    QSize m_size;
};
} // namespace QmlVlc

#pragma once
// The `input` sub-object of a player item: length, position, time and state
// of the playing media, read from the player. Thread: GUI. Owner: its player
// (QObject parent).
#include <QObject>

namespace QmlVlc
{
class VlcPlayer;

class VlcInput : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double length READ length NOTIFY lengthChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
public:
    explicit VlcInput(VlcPlayer* player);
    double length() const;
    double position() const;
    double time() const;
    int state() const;

signals:
    void lengthChanged();
    void positionChanged();
    void timeChanged();
    void stateChanged();

private:
    VlcPlayer* m_player;
};
} // namespace QmlVlc

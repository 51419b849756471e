#pragma once
// Observes the input events of the objects it is installed on (the client's
// windows) and turns them into signals for QML; it never consumes an event.
// Thread: GUI. Owner: the program-wide SpSingleton<ClientBase::EventFilter>.
#include <QObject>
#include <QPointF>

namespace ClientBase
{
class EventFilter : public QObject
{
    Q_OBJECT
public:
    explicit EventFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void keyPressed(int key, int modifiers, bool isAutoRepeat);
    void keyReleased(int key, int modifiers, bool isAutoRepeat);
    void mouseButtonPressed(QPointF localPos, int button);
    void mouseButtonReleased(QPointF localPos, int button);
    void mouseButtonDblClick(QPointF localPos, int button);
    void mouseMove(QPointF screenPos, QPointF localPos);
    void focusOut();
};
} // namespace ClientBase

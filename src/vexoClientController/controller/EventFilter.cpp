/*
 * Copies positions, buttons and key data out of Qt events into signal arguments, so a connected
 * slot does not need the event object, which may not outlive its delivery. After the switch,
 * handled and unhandled types alike end in QObject::eventFilter, which returns false.
 */
#include "vexoClientController/controller/EventFilter.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ClientBase
{
EventFilter::EventFilter(QObject* parent) : QObject(parent) {}

bool EventFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        emit mouseButtonPressed(mouse->localPos(), mouse->button());
        break;
    }
    case QEvent::MouseButtonRelease:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        emit mouseButtonReleased(mouse->localPos(), mouse->button());
        break;
    }
    case QEvent::MouseButtonDblClick:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt delivers the second press of a double click as this type in place of
        // MouseButtonPress, so a double click gives one mouseButtonPressed, not two.
        emit mouseButtonDblClick(mouse->localPos(), mouse->button());
        break;
    }
    case QEvent::MouseMove:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        emit mouseMove(mouse->screenPos(), mouse->localPos());
        break;
    }
    case QEvent::KeyPress:
    {
        auto* key = static_cast<QKeyEvent*>(event);
        emit keyPressed(key->key(), int(key->modifiers()), key->isAutoRepeat());
        break;
    }
    case QEvent::KeyRelease:
    {
        auto* key = static_cast<QKeyEvent*>(event);
        emit keyReleased(key->key(), int(key->modifiers()), key->isAutoRepeat());
        break;
    }
    case QEvent::FocusOut:
        emit focusOut();
        break;
    default:
        break;
    }
    // Observe only: the event always goes on to its receiver.
    return QObject::eventFilter(watched, event);
}
} // namespace ClientBase

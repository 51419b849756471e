#pragma once
// The motion settings a pipeline runs with when several cameras (possibly of
// several owners) share it: the most sensitive of their sensitivities, and
// the smallest rectangle that holds all their detection areas (one camera's
// area, or several equal ones, as it is; any camera without a mask means no
// mask). So no camera's settings make another camera of the pipeline detect
// less. Plain values and functions; used in the thread of the caller.
#include <QList>
#include <QPointF>
#include <QVector>

namespace ServerController
{
class SharedMotionSettings
{
public:
    struct Camera
    {
        QVector<QPointF> area; // empty: the whole frame
        int sensitivity = 0;
    };

    static SharedMotionSettings unite(const QList<Camera>& cameras);

    bool isEmpty() const { return m_empty; }
    const QVector<QPointF>& area() const { return m_area; }
    int sensitivity() const { return m_sensitivity; }

private:
    bool m_empty = true;
    QVector<QPointF> m_area;
    int m_sensitivity = 0;
};
} // namespace ServerController

/*
 * Folds the motion settings of all cameras on one pipeline into one set. A single pass finds the
 * highest sensitivity and whether areas are missing or all equal; only differing areas need the
 * second pass for the bounding rectangle.
 */
#include "vexoServerController/controller/SharedMotionSettings.h"

#include <algorithm>

namespace ServerController
{
SharedMotionSettings SharedMotionSettings::unite(const QList<Camera>& cameras)
{
    SharedMotionSettings united;
    if (cameras.isEmpty())
        return united;
    united.m_empty = false;
    united.m_sensitivity = cameras.first().sensitivity;
    bool noMask = false;
    bool allEqual = true;
    for (const Camera& camera : cameras)
    {
        united.m_sensitivity = std::max(united.m_sensitivity, camera.sensitivity);
        noMask = noMask || camera.area.isEmpty();
        allEqual = allEqual && camera.area == cameras.first().area;
    }
    // The area stays empty, which means the whole frame, while the united sensitivity is kept.
    if (noMask)
        return united;
    if (allEqual)
    {
        united.m_area = cameras.first().area;
        return united;
    }
    // Every area has a point here, so first() is valid. Areas spanning (0,0)-(4,4) and (2,2)-(6,5)
    // give the rectangle (0,0)-(6,5).
    qreal left = cameras.first().area.first().x(), right = left;
    qreal top = cameras.first().area.first().y(), bottom = top;
    for (const Camera& camera : cameras)
        for (const QPointF& point : camera.area)
        {
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
        }
    united.m_area = {QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)};
    return united;
}
} // namespace ServerController

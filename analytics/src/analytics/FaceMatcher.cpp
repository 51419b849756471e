/*
 * Compares a descriptor with each known person in turn and keeps the nearest name under the
 * threshold.
 */
#include "analytics/FaceMatcher.h"

#include <cmath>

namespace VexoStreamer
{
float FaceMatcher::distance(const QVector<float>& a, const QVector<float>& b)
{
    // Reads a at each index of b, so a must be at least as long; match ensures equal lengths
    // first.
    float sum = 0.0f;
    for (int i = 0; i < b.size(); ++i)
    {
        const float d = a.at(i) - b.at(i);
        sum += d * d;
    }
    return std::sqrt(sum);
}

std::optional<QString> FaceMatcher::match(const QVector<Person>& persons, const QVector<float>& descriptor)
{
    float best = -1.0f;
    std::optional<QString> result;
    for (const Person& person : persons)
    {
        if (person.features.size() != descriptor.size())
            continue;
        const float d = distance(person.features, descriptor);
        // The negative start value means no match yet, as a distance cannot be negative. The
        // strict comparison keeps the earlier person on a tie.
        if (d < MatchThreshold && (best < 0.0f || d < best))
        {
            best = d;
            result = person.name;
        }
    }
    return result;
}
} // namespace VexoStreamer

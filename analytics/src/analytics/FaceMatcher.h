#pragma once
// Picks the known person closest to a face descriptor: Euclidean distance in
// single precision, a match only below 0.4, the earlier person on a tie. A
// person whose descriptor has another length than the face's is skipped.
// Thread: any; no state.
#include "analytics/Person.h"

#include <QString>
#include <QVector>
#include <optional>

namespace VexoStreamer
{
class FaceMatcher
{
public:
    static constexpr double MatchThreshold = 0.4;

    static float distance(const QVector<float>& a, const QVector<float>& b);
    // The name of the closest person under the threshold, or nothing.
    static std::optional<QString> match(const QVector<Person>& persons, const QVector<float>& descriptor);
};
} // namespace VexoStreamer

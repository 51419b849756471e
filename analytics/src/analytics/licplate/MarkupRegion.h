#pragma once
// The three region digits of a plate while they are being fitted, each with
// the contour that gave it. Plain value; lives for one fit, in the fitting
// thread.
#include <array>
#include <opencv2/core/types.hpp>

namespace VexoStreamer
{
class MarkupRegion
{
public:
    static constexpr int BoxCount = 3;

    virtual ~MarkupRegion() = default;

    bool filled(int slot) const { return contourIndex[slot] != -1; }

    std::array<cv::Rect, BoxCount> boxes{};
    std::array<int, BoxCount> contourIndex{-1, -1, -1};
};
} // namespace VexoStreamer

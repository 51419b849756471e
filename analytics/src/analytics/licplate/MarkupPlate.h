#pragma once
// The fitted character layout of one licence plate: six main characters
// (letter, three digits, two letters), three region digits and the region
// box, each with the contour that gave it, and the plate rectangle. Plain
// value; owned by whoever holds it (a RectPlate after a successful fit), used
// by the thread that reads the plate.
#include <array>
#include <opencv2/core/types.hpp>

namespace VexoStreamer
{
class MarkupPlate
{
public:
    static constexpr int BoxCount = 10;
    static constexpr int MainCount = 6;
    static constexpr int FirstRegionDigit = 6;
    static constexpr int RegionBox = 9;

    virtual ~MarkupPlate() = default;

    // A slot is filled when its box came from a contour.
    bool filled(int slot) const { return contourIndex[slot] != -1; }

    std::array<cv::Rect, BoxCount> boxes{};
    cv::Rect plate;
    std::array<int, BoxCount> contourIndex{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
} // namespace VexoStreamer

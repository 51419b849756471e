#pragma once
// One plate candidate of one search: the located plate, its rectangle in the
// searched image, and the sizes and scale that map it back to the image the
// search was given. Plain value; lives for one recognition, in the thread
// that runs it.
#include "analytics/licplate/RectPlate.h"

#include <opencv2/core/types.hpp>

namespace VexoStreamer
{
class PlateCandidate
{
public:
    RectPlate plate;
    cv::Rect rect;
    cv::Size sourceSize;
    cv::Size searchSize;
    double scale = 1;
};
} // namespace VexoStreamer

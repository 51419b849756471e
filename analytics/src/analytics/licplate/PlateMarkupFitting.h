#pragma once
// Fitting of the character layout of a licence plate (letter, three digits,
// two letters, then two or three region digits) to the bounding boxes of the
// contours found in a plate crop. Free functions, reentrant; the layout
// template is a constant shared by every caller.
#include "analytics/licplate/MarkupPlate.h"
#include "analytics/licplate/MarkupRegion.h"

#include <opencv2/core/types.hpp>
#include <vector>

namespace VexoStreamer
{
using PlateContour = std::vector<cv::Point>;
using PlateContours = std::vector<PlateContour>;

// The layout of a reference plate of 229 x 44 pixels: slots 0 to 5 hold the
// main characters, slots 6 to 9 stay empty.
struct PlateMarkupTemplate
{
    std::array<cv::Rect, MarkupPlate::BoxCount> boxes;
    cv::Rect plate;
};
const PlateMarkupTemplate& plateMarkupTemplate();
// Kept for the recogniser's start: the template is a constant, so this only
// reports success.
bool initPlateMarkup();

// The deviation of a ratio from 1: 1 - r below 1, else 1 - 1 / r.
double ratioDeviation(double r);
// num / den is non-negative and deviates from 1 by at most the tolerance;
// 0 / 0 counts as the same (two boxes at x = 0 stand at the same place).
bool similarRatio(double num, double den, double tolerance);

// Fits the layout to the contours of a working image of the given size.
bool matchPlateMarkup(cv::Size size, const PlateContours& contours, MarkupPlate& out);
// Lower is better: 5 per empty main slot plus the distance of the filled
// main boxes from the template once a plate rectangle exists; 1000 when no
// main slot is filled.
double markupScore(const MarkupPlate& m);

// Offers one character box to a hypothesis; false when it does not fit.
bool addCharacterBox(MarkupPlate& m, const cv::Rect& box, int index);
bool addRegionBox(MarkupRegion& r, const cv::Rect& box, int index);
// Repairs gaps, places the plate rectangle and estimates the missing boxes.
bool fitPlateMarkup(MarkupPlate& m, cv::Size size, const PlateContours& contours);
// Shrinks the box to the contour points inside it; returns the area found.
int fitBoxToContours(const PlateContours& contours, cv::Size size, cv::Rect& box);
bool matchRegionMarkup(cv::Size size, const cv::Rect& regionBox, const PlateContours& contours,
                       MarkupRegion& out);
bool completeRegionMarkup(MarkupRegion& r, const cv::Rect& regionBox);
} // namespace VexoStreamer

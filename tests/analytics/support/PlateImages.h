#pragma once
// Drawn licence plates for the tests: a white plate with a black border and
// black characters where the layout template puts them (a letter, three
// taller digits, two letters, then the region digits at the right), and a
// car-sized picture that holds one. Deterministic: the same arguments draw
// the same pixels. Thread: any.
#include <opencv2/core/mat.hpp>
#include <string>

namespace PlateTest
{
// The plate at scale times the 229 x 44 reference size; text holds the six
// main characters followed by the region digits.
cv::Mat drawPlate(double scale, const std::string& text);

// A car-coloured picture of the given size with the plate pasted centred,
// its bottom edge margin rows above the picture's bottom; where receives
// the plate's rectangle.
cv::Mat drawCar(const cv::Mat& plate, cv::Size size, int margin = 40, cv::Rect* where = nullptr);
} // namespace PlateTest

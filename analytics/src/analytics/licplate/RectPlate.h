#pragma once
// One located plate: the plate crop at working size (BGR), its fitted
// character layout, and once read, the text and its distance from the plate
// patterns. Copies take their own pixels. Plain value; owned by the
// candidate that holds it, used by the thread that reads the plate.
#include "analytics/licplate/MarkupPlate.h"

#include <opencv2/core/mat.hpp>
#include <string>

namespace VexoStreamer
{
class RectPlate
{
public:
    RectPlate() = default;
    RectPlate(const RectPlate& other)
        : image(other.image.clone()), markup(other.markup), textDistance(other.textDistance), text(other.text)
    {
    }
    RectPlate& operator=(const RectPlate& other)
    {
        if (this != &other)
        {
            image = other.image.clone();
            markup = other.markup;
            textDistance = other.textDistance;
            text = other.text;
        }
        return *this;
    }
    RectPlate(RectPlate&&) = default;
    RectPlate& operator=(RectPlate&&) = default;
    virtual ~RectPlate() = default;

    cv::Mat image;
    MarkupPlate markup;
    double textDistance = 0;
    std::string text;
};
} // namespace VexoStreamer

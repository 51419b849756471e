/*
 * Draws synthetic plates and pastes them into a simple car picture. drawPlate takes the boxes of
 * the six main characters from the shared markup template and places the region digits by
 * fractions of the plate's size; drawCar then takes a finished plate and can report where it put
 * it.
 */
#include "PlateImages.h"

#include "analytics/licplate/PlateMarkupFitting.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace PlateTest
{
namespace
{
void drawCharacter(cv::Mat& image, char character, const cv::Rect& box, int thickness, double fill)
{
    const std::string text(1, character);
    const double fontScale =
        cv::getFontScaleFromHeight(cv::FONT_HERSHEY_SIMPLEX, static_cast<int>(box.height * fill), thickness);
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale, thickness, &baseline);
    // putText takes the bottom left corner of the text, so half the spare height is left below it:
    // a text 30 high in a box of 40 gets its baseline 5 rows above the box's bottom.
    const cv::Point origin(box.x + (box.width - size.width) / 2,
                           box.y + box.height - (box.height - size.height) / 2);
    cv::putText(image, text, origin, cv::FONT_HERSHEY_SIMPLEX, fontScale, cv::Scalar(0, 0, 0), thickness,
                cv::LINE_AA);
}
} // namespace

cv::Mat drawPlate(double scale, const std::string& text)
{
    const int width = static_cast<int>(229 * scale);
    const int height = static_cast<int>(44 * scale);
    cv::Mat plate(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(plate, cv::Rect(0, 0, width, height), cv::Scalar(0, 0, 0), std::max(1, int(scale * 1.5)));
    const auto& layout = VexoStreamer::plateMarkupTemplate();
    // The lower bound keeps strokes visible at small scales, where 0.4 * 2 would truncate to 0.
    const int thickness = std::max(1, int(scale * 2));
    for (int k = 0; k < 6 && k < int(text.size()); ++k)
    {
        const cv::Rect& t = layout.boxes[k];
        drawCharacter(
            plate, text[k],
            cv::Rect(int(t.x * scale), int(t.y * scale), int(t.width * scale), int(t.height * scale)),
            thickness, 0.9);
    }
    // At scale 1 this is x 175, y 4, 45 wide and 26 high, which makes three columns of 15. Two
    // digits leave the last column empty.
    const cv::Rect region(int(0.765 * width), int(0.1 * height), int(0.2 * width), int(0.6 * height));
    const int regionThickness = std::max(1, int(scale * 1.5));
    for (std::size_t i = 6; i < text.size(); ++i)
    {
        const int column = region.width / 3;
        const double fontScale =
            cv::getFontScaleFromHeight(cv::FONT_HERSHEY_SIMPLEX, int(region.height * 0.8), regionThickness);
        cv::putText(plate, std::string(1, text[i]),
                    cv::Point(region.x + int(i - 6) * column, region.y + region.height),
                    cv::FONT_HERSHEY_SIMPLEX, fontScale, cv::Scalar(0, 0, 0), regionThickness, cv::LINE_AA);
    }
    return plate;
}

cv::Mat drawCar(const cv::Mat& plate, cv::Size size, int margin, cv::Rect* where)
{
    cv::Mat car(size, CV_8UC3, cv::Scalar(90, 100, 110));
    cv::rectangle(car, cv::Rect(size.width / 24, size.height / 18, size.width * 11 / 12, size.height * 8 / 9),
                  cv::Scalar(60, 60, 140), cv::FILLED);
    // The plate must fit inside the picture, margin included, or taking the region below throws. A
    // 229 x 44 plate in 800 x 600 with margin 40 lands at (285, 516).
    const cv::Rect place((size.width - plate.cols) / 2, size.height - plate.rows - margin, plate.cols,
                         plate.rows);
    // The region shares its pixels with car, so the copy writes straight into the picture.
    plate.copyTo(car(place));
    if (where)
        *where = place;
    return car;
}
} // namespace PlateTest

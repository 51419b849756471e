/*
 * Runs dlib's frontal face detector on an enlarged RGB copy of the image and maps the hits back to
 * image pixels. Each finder owns a copy of the detector, taken from one decoded instance shared by
 * the process. find does the search, and faceRect does the scaling and clipping for each hit.
 */
#include "analytics/FaceFinder.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/opencv/cv_image.h>
#include <stdexcept>

namespace VexoStreamer
{
namespace
{
// dlib decodes its built-in detector from compressed text on every call
// (about a third of a second): decoded once per process, copied per finder.
const dlib::frontal_face_detector& builtInDetector()
{
    static const dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    return detector;
}
} // namespace

struct FaceFinder::Detector
{
    dlib::frontal_face_detector detector = builtInDetector();
};

FaceFinder::FaceFinder() : m_detector(std::make_unique<Detector>()) {}

FaceFinder::~FaceFinder() = default;

std::vector<cv::Rect> FaceFinder::find(const cv::Mat& image)
{
    if (image.depth() != CV_8U || image.channels() != 3)
        throw std::runtime_error("face detection needs an 8-bit three-channel image");
    // The view reads the pixels as packed 8-bit BGR triples, which is why other image types are
    // refused above.
    const dlib::cv_image<dlib::bgr_pixel> view(image);
    dlib::array2d<dlib::rgb_pixel> rgb;
    dlib::assign_image(rgb, view);
    const long width = rgb.nc();
    dlib::pyramid_up(rgb);
    const long upsampledWidth = rgb.nc();
    const std::vector<dlib::rectangle> detections = m_detector->detector(rgb, 0.0);
    // Taken from the measured widths, so it follows the size pyramid_up really produced; about 0.5
    // after one doubling.
    const float s = static_cast<float>(width) / static_cast<float>(upsampledWidth);

    std::vector<cv::Rect> faces;
    for (const auto& detection : detections)
    {
        const cv::Rect face = faceRect(detection, s, image.cols, image.rows);
        if (!face.empty())
            faces.push_back(face);
    }
    return faces;
}

cv::Rect FaceFinder::faceRect(const dlib::rectangle& detection, float s, int cols, int rows)
{
    int x = static_cast<int>(static_cast<float>(detection.left()) * s);
    int y = static_cast<int>(static_cast<float>(detection.top()) * s);
    const int w0 = static_cast<int>(static_cast<float>(detection.right() - detection.left()) * s);
    const int h0 = static_cast<int>(static_cast<float>(detection.bottom() - detection.top()) * s);
    int w = w0;
    int h = h0;
    // Only the corner moves, the size stays: with s = 0.5, left -10 and right 89 give x = -5 and w
    // = 49, and the result is x = 0, w = 49.
    if (x <= 0)
        x = 0;
    if (y <= 0)
        y = 0;
    // Example: x = 80, w = 40 and cols = 100 give w = 19, so the last column covered is 98. A
    // corner beyond the edge gives a negative width, which becomes 0 below, and find drops the
    // empty rectangle.
    if (x + w >= cols)
        w = cols - x - 1;
    if (y + h >= rows)
        h = rows - y - 1;
    return cv::Rect(x, y, std::max(w, 0), std::max(h, 0)) & cv::Rect(0, 0, cols, rows);
}
} // namespace VexoStreamer

#pragma once
// Finds faces in a BGR image with dlib's built-in frontal face detector (HOG):
// the image is copied to RGB, upsampled once, searched, and each detection is
// scaled back to a rectangle of the image. Used by one thread at a time (the
// face detection stage keeps one; a photo upload makes its own).
// dlib's detector headers stay in the .cpp: they are heavy to compile.
#include <memory>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <vector>

namespace dlib
{
class rectangle;
}

namespace VexoStreamer
{
class FaceFinder
{
public:
    FaceFinder();
    ~FaceFinder();

    // The face rectangles of an 8-bit three-channel image, in the detector's
    // order; a rectangle with nothing inside the image is left out. Throws
    // when the image is not 8-bit three-channel.
    std::vector<cv::Rect> find(const cv::Mat& image);

    // One detector rectangle (upsampled pixels) as a rectangle of an image of
    // cols x rows pixels, with s = original width / upsampled width: the
    // truncated products, moved inside at the left and top without losing
    // width, cut one pixel short of the right and bottom edges when they reach
    // them, and finally clipped to the image.
    static cv::Rect faceRect(const dlib::rectangle& detection, float s, int cols, int rows);

private:
    struct Detector;
    std::unique_ptr<Detector> m_detector;
};
} // namespace VexoStreamer

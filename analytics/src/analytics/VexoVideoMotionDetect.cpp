/*
 * Compares successive camera images and reports whether enough of the picture changed. Adding a
 * frame does the cropping and scaling under the input lock; a detection takes the result over and
 * runs the pipelines under the detection lock. A detection holds the input lock only while it
 * takes the image, so a new frame need not wait for the image processing. When both locks are
 * needed, the detection lock comes first.
 */
#include "analytics/VexoVideoMotionDetect.h"

#include <iostream>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

VexoVideoMotionDetect* VexoVideoMotionDetect::create(const AVMVDetectInfo& info)
{
    return new VexoVideoMotionDetect(info);
}

void VexoVideoMotionDetect::destroy(VexoVideoMotionDetect* detector)
{
    delete detector;
}

bool VexoVideoMotionDetect::setMode(VexoVideoMotionDetect* detector, int mode)
{
    if (!detector)
        return false;
    detector->m_mode = mode;
    return true;
}

bool VexoVideoMotionDetect::addFrame(VexoVideoMotionDetect* detector, const cv::Mat& image)
{
    return detector && detector->holdFrame(image, false);
}

bool VexoVideoMotionDetect::addScaledFrame(VexoVideoMotionDetect* detector, const cv::Mat& image)
{
    return detector && detector->holdFrame(image, true);
}

// False stands alike for a null handle, a failed step, a run that only primes a pipeline and no
// motion.
bool VexoVideoMotionDetect::detect(VexoVideoMotionDetect* detector)
{
    return detector && detector->detectMotion();
}

VexoVideoMotionDetect::VexoVideoMotionDetect(const AVMVDetectInfo& info) : m_info(info) {}

VexoVideoMotionDetect::~VexoVideoMotionDetect() = default;

// previous stays, as the next run compares with it. It shares its pixels with blurred, so blurred
// must be released before that run: otherwise GaussianBlur would write into the same memory and
// the new image would be compared with itself.
void VexoVideoMotionDetect::PipelineState::releaseWorkingImages()
{
    gray.release();
    smoothed.release();
    blurred.release();
    difference.release();
    mask.release();
    dilated.release();
}

bool VexoVideoMotionDetect::holdFrame(const cv::Mat& image, bool scaled)
{
    std::lock_guard<std::mutex> lock(m_inputLock);
    // m_scaledFrame may share these pixels with a running detection. Releasing first makes the
    // copy or resize below allocate new memory instead of overwriting them.
    m_heldFrame.release();
    m_heldError.clear();
    if (image.cols < 1 || image.rows < 1)
        std::cerr << "adding empty image!";
    try
    {
        // Only the cropped, scaled image is kept: a ninth of a full-size copy.
        const float rows = static_cast<float>(image.rows);
        // With 1000 rows, 10 percent off the top and 20 off the bottom, the crop starts at row 100
        // and is 700 rows high.
        const float top = rows / 100 * m_info.cropTopPercent;
        const float height = rows - top - rows / 100 * m_info.cropBottomPercent;
        const cv::Rect crop(0, static_cast<int>(top), image.cols, static_cast<int>(height));
        const cv::Mat region = image(crop);
        if (scaled)
        {
            // copyTo accepts an empty region without complaint, while resize rejects one; throwing
            // here gives both paths an error for the next detect to report.
            if (region.empty())
                throw cv::Exception(cv::Error::StsBadSize, "the crop leaves no rows", "holdFrame", __FILE__,
                                    __LINE__);
            region.copyTo(m_heldFrame);
        }
        else
            cv::resize(region, m_heldFrame, cv::Size(0, 0), m_info.fx, m_info.fy, cv::INTER_LINEAR);
    }
    catch (const cv::Exception& e)
    {
        m_heldFrame.release();
        m_heldError = e.what();
    }
    return true;
}

bool VexoVideoMotionDetect::detectMotion()
{
    std::lock_guard<std::mutex> detectLock(m_detectLock);
    try
    {
        cropAndScale();
        m_fastPipeline.releaseWorkingImages();
        m_slowPipeline.releaseWorkingImages();

        bool motion = false;
        try
        {
            motion = runPipeline(m_fastPipeline, false);
        }
        catch (const cv::Exception& e)
        {
            std::cerr << "fast detect failed with " << e.what();
            return false;
        }
        if (!motion)
            return false;
        if (m_mode == 1)
            return true;
        // The slow pipeline runs only after a fast hit, so its previous image dates from the last
        // hit, not the last detection. With fast hits at detections 5 and 9, it is primed at 5 and
        // answers false, then compares 9 with 5.
        try
        {
            return runPipeline(m_slowPipeline, true);
        }
        catch (const cv::Exception& e)
        {
            std::cerr << "slow detect failed with " << e.what();
            return false;
        }
    }
    catch (const cv::Exception& e)
    {
        std::cerr << "exception caught: " << e.what();
        return false;
    }
}

// Takes the held image for this detection; when it could not be cropped
// and scaled, m_scaledFrame keeps the image of the previous detection.
void VexoVideoMotionDetect::cropAndScale()
{
    std::lock_guard<std::mutex> inputLock(m_inputLock);
    // The held image is not cleared when taken: a second detect without a new frame compares the
    // same picture with itself and finds no motion.
    if (!m_heldError.empty())
        std::cerr << "cropping failed with " << m_heldError;
    else if (m_heldFrame.empty())
        std::cerr << "cropping failed with no image held";
    else
        m_scaledFrame = m_heldFrame;
}

bool VexoVideoMotionDetect::runPipeline(PipelineState& state, bool denoise)
{
    cv::cvtColor(m_scaledFrame, state.gray, cv::COLOR_BGR2GRAY);
    if (denoise)
        cv::fastNlMeansDenoising(state.gray, state.smoothed, m_info.denoiseH, m_info.denoiseTemplateWindow,
                                 m_info.denoiseSearchWindow);
    else
        state.smoothed = state.gray;
    cv::GaussianBlur(state.smoothed, state.blurred, cv::Size(m_info.blurKernelSize, m_info.blurKernelSize), 0,
                     0);

    if (state.previous.empty())
    {
        state.previous = state.blurred;
        return false;
    }
    // absdiff needs equal sizes, so a change of the camera's picture size is bridged by rescaling
    // the old image.
    if (state.previous.size() != state.blurred.size())
        cv::resize(state.previous, state.previous, state.blurred.size(), 0, 0, cv::INTER_LINEAR);
    cv::absdiff(state.previous, state.blurred, state.difference);
    state.previous = state.blurred;

    cv::threshold(state.difference, state.mask, m_info.thresholdValue, m_info.thresholdMax,
                  cv::THRESH_BINARY);
    cv::dilate(state.mask, state.dilated, cv::Mat(), cv::Point(-1, -1), m_info.dilateIterations,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // The tree mode returns the outlines of holes as well, so a ring-shaped change adds two
    // rectangles to the sum.
    cv::findContours(state.dilated, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return false;

    // Overlapping rectangles all count, so the sum can pass the image area.
    float area = 0;
    std::vector<cv::Point> polygon;
    for (const auto& contour : contours)
    {
        cv::approxPolyDP(contour, polygon, 3.0, true);
        const cv::Rect bounds = cv::boundingRect(polygon);
        area += static_cast<float>(bounds.width * bounds.height);
    }
    const float scaledArea = static_cast<float>(m_scaledFrame.rows * m_scaledFrame.cols);
    // Reaching the limit exactly counts: one 80 x 50 rectangle in a 160 x 100 image is 25 percent,
    // which is motion at a limit of 25 but not at 26.
    return area / scaledArea * 100 >= static_cast<float>(m_info.motionAreaPercent);
}

#pragma once
// Frame-difference motion detector: the caller hands it the newest image
// (addFrame) and asks detect, which compares the image with the one of the
// previous detection after cropping, scaling, grey conversion and blurring,
// and answers motion when the changed regions cover at least
// motionAreaPercent of the scaled image. Two pipelines: the fast one (no
// denoising) runs on every detection; in mode 2 (any mode but 1) the slow one
// (non-local-means denoising) decides after the fast one found motion.
//
// Driven through five plain entry points over a handle: create, setMode,
// then any number of (addFrame, detect) rounds, then destroy. The caller owns
// the handle. Any thread: addFrame may run while a detection runs; detections
// are serialised. Errors are written to the standard error stream.
#include "analytics/AVMVDetectInfo.h"

#include <mutex>
#include <opencv2/core/mat.hpp>
#include <string>

class VexoVideoMotionDetect
{
public:
    // A new detector in mode 2 with empty pipelines and a copy of info.
    static VexoVideoMotionDetect* create(const AVMVDetectInfo& info);
    // Deletes the detector; a null handle is ignored.
    static void destroy(VexoVideoMotionDetect* detector);
    // Stores the mode (1: the fast pipeline alone decides); false for a null
    // handle. Not locked: set it before the first detect.
    static bool setMode(VexoVideoMotionDetect* detector, int mode);
    // Holds image for the next detect, cropped and scaled as the detection
    // uses it (the caller's image is not kept); false for a null handle. An
    // empty image is held and reported; a crop or scale that fails is
    // reported by the next detect, which then compares the image of the
    // previous detection with itself.
    static bool addFrame(VexoVideoMotionDetect* detector, const cv::Mat& image);
    // The same for an image already scaled by (fx, fy) from the camera's
    // picture: it is only cropped.
    static bool addScaledFrame(VexoVideoMotionDetect* detector, const cv::Mat& image);
    // True when motion is found between the held image and the previous
    // detection. The first detection of a pipeline only primes it.
    static bool detect(VexoVideoMotionDetect* detector);

    virtual ~VexoVideoMotionDetect();

    VexoVideoMotionDetect(const VexoVideoMotionDetect&) = delete;
    VexoVideoMotionDetect& operator=(const VexoVideoMotionDetect&) = delete;

private:
    // One pipeline: the blurred image of its last run and the working images
    // of one run (released at the start of the next detection).
    struct PipelineState
    {
        cv::Mat previous;
        cv::Mat gray;
        cv::Mat smoothed;
        cv::Mat blurred;
        cv::Mat difference;
        cv::Mat mask;
        cv::Mat dilated;

        void releaseWorkingImages();
    };

    explicit VexoVideoMotionDetect(const AVMVDetectInfo& info);

    bool holdFrame(const cv::Mat& image, bool scaled);
    bool detectMotion();
    void cropAndScale();
    bool runPipeline(PipelineState& state, bool denoise);

    const AVMVDetectInfo m_info;
    std::mutex m_detectLock;
    std::mutex m_inputLock;
    // The held image, cropped and scaled, or why it could not be.
    cv::Mat m_heldFrame;
    std::string m_heldError;
    cv::Mat m_scaledFrame;
    PipelineState m_fastPipeline;
    PipelineState m_slowPipeline;
    int m_mode = 2;
};

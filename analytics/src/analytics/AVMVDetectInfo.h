#pragma once
// Parameters of the motion detector (VexoVideoMotionDetect): a plain block of
// twelve 4-byte fields; a default-constructed block holds the defaults.
// Copied by value; no thread rules.
#include <cstdint>

struct AVMVDetectInfo
{
    float fx = 0.33f;                 // horizontal scale factor applied after cropping
    float fy = 0.33f;                 // vertical scale factor applied after cropping
    std::int32_t blurKernelSize = 19; // Gaussian blur kernel width and height (odd)
    std::int32_t thresholdValue = 7;  // binary threshold on the absolute difference
    std::int32_t thresholdMax = 255;  // value of the pixels above the threshold
    std::int32_t dilateIterations = 1;
    float denoiseH = 20.0f; // non-local-means strength (slow pipeline only)
    std::int32_t denoiseTemplateWindow = 7;
    std::int32_t denoiseSearchWindow = 21;
    float cropTopPercent = 10.0f;    // share of the height cut away at the top
    float cropBottomPercent = 10.0f; // share of the height cut away at the bottom
    // Motion when the changed regions cover at least this share (percent) of
    // the scaled image.
    std::int32_t motionAreaPercent = 3;
};

static_assert(sizeof(AVMVDetectInfo) == 48, "twelve 4-byte fields");

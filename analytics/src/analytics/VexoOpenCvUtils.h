#pragma once
// Object detection with a MobileNet-SSD network over OpenCV's dnn module: the
// image is padded to a square (kept at the top left), scaled to 300x300, run
// through the network, and the N x 7 detection rows are turned into entries
// {"objectName", "coord": {"x", "y", "width", "height"}, "percent"} relative
// to the input image. Keeps no state between calls (its scratch pictures are
// per thread); a network shared by several threads runs under its lock from
// ModelStore. Held by the object detection stage.
#include "analytics/SpNnet.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <opencv2/core/mat.hpp>

namespace VexoStreamer
{
class VexoOpenCvUtils
{
public:
    // Rows below this confidence (or equal to it) are skipped.
    static constexpr float ConfidenceThreshold = 0.3f;
    static constexpr int NetInputSide = 300;

    // Class labels by class id (0 is the background).
    static const QStringList& classLabels();
    // The classes that the object detection stage reports.
    static const QSet<QString>& reportedClasses();

    virtual ~VexoOpenCvUtils() = default;

    // Replaces out with the detections of image; throws when net is empty or
    // the network fails.
    void detectObjects(const cv::Mat& image, SpNnet net, QJsonArray& out) const;

    // The detection entries of the network output viewed as rows of 7 floats
    // (image id, class id, confidence, x1, y1, x2, y2 in the padded square),
    // scaled by sx and sy back to the input image. A class id outside the
    // label table is skipped.
    static QJsonArray parseDetections(const cv::Mat& rows, float sx, float sy);

    // The part of an image of cols x rows pixels under an entry's "coord",
    // clipped to the image; empty when nothing of it lies inside.
    static cv::Rect cutOutRect(const QJsonObject& coord, int cols, int rows);
};
} // namespace VexoStreamer

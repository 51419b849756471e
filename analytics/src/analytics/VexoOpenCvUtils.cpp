/*
 * Turns a picture into labelled boxes. detectObjects draws the picture into a per-thread square,
 * runs the network on it and hands the raw rows to parseDetections with the two factors that undo
 * the padding. Boxes leave as fractions of the picture's width and height, and cutOutRect turns
 * such an entry back into pixels. The JSON is finished while the network copy or its lock is still
 * held.
 */
#include "analytics/VexoOpenCvUtils.h"

#include "analytics/ModelStore.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace VexoStreamer
{
const QStringList& VexoOpenCvUtils::classLabels()
{
    static const QStringList labels{
        "background", "aeroplane", "bicycle",     "bird",  "boat",        "bottle", "bus",
        "car",        "cat",       "chair",       "cow",   "diningtable", "dog",    "horse",
        "motorbike",  "person",    "pottedplant", "sheep", "sofa",        "train",  "tvmonitor"};
    return labels;
}

// The names must match classLabels letter for letter. parseDetections does not consult this set: a
// chair above the threshold still gets an entry.
const QSet<QString>& VexoOpenCvUtils::reportedClasses()
{
    static const QSet<QString> classes{"bicycle", "bus", "car", "cat", "dog", "motorbike", "person"};
    return classes;
}

void VexoOpenCvUtils::detectObjects(const cv::Mat& image, SpNnet net, QJsonArray& out) const
{
    cv::dnn::Net* network = net.data();
    if (image.empty())
        throw std::runtime_error("object detection needs a picture");
    // The network sees the picture at the top left of a black square of its
    // longer side, scaled to 300 x 300: the picture is scaled first (the
    // side's share of 300 pixels) and the rest of the square filled in, so
    // that no full-size square is made.
    const int side = std::max(image.rows, image.cols);
    // These factors turn fractions of the square into fractions of the picture. For 1920 x 1080,
    // sx is 1 and sy about 1.78, so y = 0.28 in the square is about 0.5 in the picture.
    const float sx = static_cast<float>(side) / static_cast<float>(image.cols);
    const float sy = static_cast<float>(side) / static_cast<float>(image.rows);
    const double scale = static_cast<double>(NetInputSide) / side;
    // Rounding can give 0 for a very thin picture (3000 x 2 scales to 0.2 rows), while resize
    // needs at least one pixel each way.
    const cv::Size scaled(std::clamp(static_cast<int>(std::lround(image.cols * scale)), 1, NetInputSide),
                          std::clamp(static_cast<int>(std::lround(image.rows * scale)), 1, NetInputSide));
    // create keeps the memory while size and type stay the same, so the square still shows the
    // previous picture; the fills below must cover what the new one leaves free.
    thread_local cv::Mat square;
    thread_local cv::Mat blob;
    square.create(NetInputSide, NetInputSide, CV_8UC3);
    if (image.type() == CV_8UC3)
    {
        // A view into square: with size and type already matching, resize writes straight through
        // it. For another type it would allocate its own memory and leave the square unchanged,
        // hence the copy in the other branch.
        cv::Mat picture = square(cv::Rect(cv::Point(0, 0), scaled));
        cv::resize(image, picture, scaled, 0, 0, cv::INTER_LINEAR);
    }
    else
    {
        cv::Mat resized;
        cv::resize(image, resized, scaled, 0, 0, cv::INTER_LINEAR);
        square.create(NetInputSide, NetInputSide, resized.type());
        resized.copyTo(square(cv::Rect(cv::Point(0, 0), scaled)));
    }
    if (scaled.width < NetInputSide)
        square(cv::Rect(scaled.width, 0, NetInputSide - scaled.width, NetInputSide))
            .setTo(cv::Scalar::all(0));
    if (scaled.height < NetInputSide)
        square(cv::Rect(0, scaled.height, scaled.width, NetInputSide - scaled.height))
            .setTo(cv::Scalar::all(0));
    cv::dnn::blobFromImage(square, blob, 0.007843, cv::Size(NetInputSide, NetInputSide),
                           cv::Scalar(127.5, 127.5, 127.5), false, false, CV_32F);

    // The output is read in the network's own memory: a run and the reading
    // of its output keep the network to themselves. The store's network
    // serves the stages of several pipelines with a copy per concurrent run;
    // any other network takes its lock.
    const auto run = [&](cv::dnn::Net& runner)
    {
        runner.setInput(blob, "data", 1.0, cv::Scalar());
        const cv::Mat detections = runner.forward("detection_out");
        if (detections.dims != 4)
            throw std::runtime_error("the network output \"detection_out\" is not four-dimensional");
        const cv::Mat rows(detections.size[2], detections.size[3], CV_32F,
                           const_cast<float*>(detections.ptr<float>()));
        out = parseDetections(rows, sx, sy);
    };
    // The pool pointer outlives the lease declared inside this scope, and the copy goes back even
    // when the run throws.
    if (const std::shared_ptr<ObjectNetPool> pool = ModelStore::instance().objectNetPool(network))
    {
        const ObjectNetPool::Lease lease = pool->borrow();
        run(lease.net());
    }
    else
    {
        std::lock_guard<std::mutex> lock(ModelStore::objectNetLock(network));
        run(*network);
    }
}

QJsonArray VexoOpenCvUtils::parseDetections(const cv::Mat& rows, float sx, float sy)
{
    QJsonArray out;
    if (rows.empty())
        return out;
    if (rows.cols != 7 || rows.type() != CV_32F)
        throw std::runtime_error("detection rows must be 7 floats wide");
    const QStringList& labels = classLabels();
    for (int i = 0; i < rows.rows; ++i)
    {
        const float* row = rows.ptr<float>(i);
        const float confidence = row[2];
        if (!(confidence > ConfidenceThreshold))
            continue;
        const float classId = row[1];
        // Checked before the cast, because converting a NaN or out-of-range float to an integer is
        // undefined. 20.9 passes and becomes 20; 21 is skipped.
        if (!(classId >= 0.0f) || classId >= static_cast<float>(labels.size()))
            continue;
        const QString label = labels.at(static_cast<int>(static_cast<unsigned int>(classId)));
        float x1 = row[3];
        float y1 = row[4];
        float w = row[5] - x1;
        float h = row[6] - y1;
        if (x1 < 0)
            x1 = 0;
        if (y1 < 0)
            y1 = 0;
        // Caps the box at the edge of the square: x1 = 0.8 with w = 0.4 leaves 0.2. The padding
        // lies inside the square, so a scaled box may still pass 1; cutOutRect clips it.
        if (!(1 - x1 > w))
            w = 1 - x1;
        if (!(1 - y1 > h))
            h = 1 - y1;
        const QJsonObject coord{{"x", static_cast<double>(x1 * sx)},
                                {"y", static_cast<double>(y1 * sy)},
                                {"width", static_cast<double>(w * sx)},
                                {"height", static_cast<double>(h * sy)}};
        out.append(QJsonObject{
            {"objectName", label}, {"coord", coord}, {"percent", static_cast<double>(confidence)}});
    }
    return out;
}

cv::Rect VexoOpenCvUtils::cutOutRect(const QJsonObject& coord, int cols, int rows)
{
    int x = static_cast<int>(std::trunc(cols * coord.value("x").toDouble()));
    int y = static_cast<int>(std::trunc(rows * coord.value("y").toDouble()));
    int w = static_cast<int>(std::trunc(cols * coord.value("width").toDouble()));
    int h = static_cast<int>(std::trunc(rows * coord.value("height").toDouble()));
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // In 100 columns, x = 90 with w = 10 becomes 9. A start beyond the image makes the size
    // negative, which the max below turns into an empty rectangle.
    if (x + w >= cols)
        w = cols - x - 1;
    if (y + h >= rows)
        h = rows - y - 1;
    // A box that reaches past the image keeps only its part inside.
    return cv::Rect(x, y, std::max(w, 0), std::max(h, 0)) & cv::Rect(0, 0, cols, rows);
}
} // namespace VexoStreamer

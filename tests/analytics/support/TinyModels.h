#pragma once
// Small models that the analytics tests and benchmarks make themselves, so
// that the real loading and inference code runs without shipped weights:
// - an SSD-shaped Caffe network (input "data", output "detection_out") whose
//   detections are the boxes it is built with; one optional probe box scores
//   0.5 + 0.5 x the mean of the first input channel (after the network's
//   normalisation), so it shows what image the network was given;
// - a face descriptor network of the exact model type with seeded weights.
// Written with protoc (Caffe binary) and dlib's serialisation. Thread: any.
#include <QString>
#include <QVector>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

namespace AnalyticsTest
{
struct SsdBox
{
    int classId = 0;
    float score = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class TinyModels
{
public:
    // Writes "MobileNetSSD_deploy.prototxt" and "MobileNetSSD_deploy.caffemodel"
    // into folder (made when missing); false with *error on failure.
    static bool writeSsd(const QString& folder, const QVector<SsdBox>& boxes,
                         const std::optional<SsdBox>& probe, QString* error = nullptr);
    // Writes a face descriptor network with weights drawn from the seed.
    static bool writeFaceNet(const QString& path, unsigned long seed, QString* error = nullptr);
    // All 128 values of the face descriptor network in the file at path for
    // one 150 x 150 RGB image, run by dlib itself (the network type is
    // compiled here only: it is heavy). Throws when the file cannot be read.
    static std::vector<float> faceNetOutput(const QString& path, const cv::Mat& rgb);
    // The 68-point landmark model of the libdlib-data package; empty when
    // the package is not installed.
    static QString landmarkModel();
    // Fills folder (made when missing) with the two face recognition models
    // under their product names: the packaged landmark model (linked) and a
    // seeded descriptor network. False when the landmark model is missing.
    static bool writeDlibFolder(const QString& folder, unsigned long seed, QString* error = nullptr);
    // A face photo of the opencv-doc package ("messi5.jpg": one face;
    // "facereg.jpg": four faces); empty when it is not installed.
    static QString samplePhoto(const QString& name);
};
} // namespace AnalyticsTest

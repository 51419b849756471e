#pragma once
// The face descriptor network loaded from its model file: turns one face
// image into its 64-value descriptor (the image resized to 150 x 150 with
// bicubic interpolation, BGR to RGB, one network run, the values at the even
// positions 0 ... 126 of the 128 the network gives). Thread: any; runs of
// the network are serialised by the object's own lock, so the recognition
// stage and a photo upload may share one instance.
#include <QString>
#include <QVector>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <vector>

namespace VexoStreamer
{
class FaceDescriptorNet
{
public:
    static constexpr int InputSide = 150;
    static constexpr int DescriptorLength = 64;

    // Reads the model file (dlib's serialisation); throws when it cannot be
    // read or does not hold this network.
    explicit FaceDescriptorNet(const QString& path);
    ~FaceDescriptorNet();

    // One descriptor per network output (one for one image). Throws when the
    // image is not 8-bit three-channel.
    std::vector<QVector<float>> descriptors(const cv::Mat& face);

private:
    struct Network;
    std::mutex m_runMutex;
    std::unique_ptr<Network> m_network;
};
} // namespace VexoStreamer

/*
 * Loads a dlib face network from a file and runs it on one image at a time, keeping half of the
 * output values as the descriptor. The image is checked, resized and converted before the lock is
 * taken, so callers wait for each other only during the network run itself.
 */
#include "analytics/FaceDescriptorNet.h"

#include "analytics/FaceRecognitionNetwork.h"

#include <dlib/image_transforms.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace VexoStreamer
{
struct FaceDescriptorNet::Network
{
    FaceRecognitionNetwork::Type net;
};

FaceDescriptorNet::FaceDescriptorNet(const QString& path) : m_network(std::make_unique<Network>())
{
    dlib::deserialize(path.toStdString()) >> m_network->net;
}

FaceDescriptorNet::~FaceDescriptorNet() = default;

std::vector<QVector<float>> FaceDescriptorNet::descriptors(const cv::Mat& face)
{
    if (face.depth() != CV_8U || face.channels() != 3)
        throw std::runtime_error("a face descriptor needs an 8-bit three-channel image");
    cv::Mat resized;
    cv::resize(face, resized, cv::Size(InputSide, InputSide), 0, 0, cv::INTER_CUBIC);
    // A view on the pixels of resized, not a copy, so resized must stay alive and unchanged until
    // assign_image has run.
    const dlib::cv_image<dlib::bgr_pixel> view(resized);
    dlib::array2d<dlib::rgb_pixel> rgb;
    dlib::assign_image(rgb, view);
    dlib::matrix<dlib::rgb_pixel> input;
    dlib::assign_image(input, rgb);
    std::vector<dlib::matrix<dlib::rgb_pixel>> batch{std::move(input)};

    std::vector<dlib::matrix<float, 0, 1>> outputs;
    {
        // A run writes into the layers of the network, so two runs at once would mix their
        // results.
        std::lock_guard<std::mutex> lock(m_runMutex);
        outputs = m_network->net(batch, 128);
    }
    std::vector<QVector<float>> result;
    result.reserve(outputs.size());
    for (const auto& output : outputs)
    {
        QVector<float> descriptor;
        descriptor.reserve(DescriptorLength);
        // Steps by 2 up to 128, which gives 64 values.
        for (long i = 0; i < output.size() && i < 2 * DescriptorLength; i += 2)
            descriptor.append(output(i));
        result.push_back(descriptor);
    }
    return result;
}
} // namespace VexoStreamer

// Per-frame cost of the detection routines beside the bare library calls
// they wrap, measured side by side in this run:
//   objects:     VexoOpenCvUtils::detectObjects on a 1280x720 frame
//                vs. OpenCV dnn setInput + forward of the ready blob
//   faces:       FaceFinder::find on a 400x400 person cut-out
//                vs. dlib's frontal face detector on the upsampled RGB image
//   descriptor:  FaceDescriptorNet::descriptors of a face
//                vs. the dlib network run on the ready 150x150 RGB input
// and the BLAS library that dlib's matrix products go to. The models are the
// small ones the tests make (an SSD of the product's shape with a tiny body,
// a descriptor network of the exact model type with seeded weights).
// Usage: bench_detectors [iterations]
#include "TinyModels.h"
#include "analytics/FaceDescriptorNet.h"
#include "analytics/FaceFinder.h"
#include "analytics/FaceRecognitionNetwork.h"
#include "analytics/VexoOpenCvUtils.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <dlib/image_transforms.h>
#include <dlib/opencv/cv_image.h>
#include <functional>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

using namespace VexoStreamer;

namespace
{
double elapsedMs(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median wall time per call of ours and of the bare call, in milliseconds,
// the two taken in turn (after two warm-up calls each) so that both see the
// same machine; printed as one row with their ratio.
void compare(const char* name, int iterations, const std::function<void()>& ours,
             const std::function<void()>& bare)
{
    for (int i = 0; i < 2; ++i)
    {
        ours();
        bare();
    }
    std::vector<double> oursMs, bareMs;
    for (int i = 0; i < iterations; ++i)
    {
        oursMs.push_back(elapsedMs(ours));
        bareMs.push_back(elapsedMs(bare));
    }
    const double o = median(oursMs), b = median(bareMs);
    std::printf("%-12s %12.3f %12.3f %8.2f\n", name, o, b, o / b);
}

// The shared library that provides a symbol, resolved through links.
std::string libraryOf(const char* symbol)
{
    void* address = dlsym(RTLD_DEFAULT, symbol);
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return "(not loaded)";
    char resolved[4096];
    return realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    QTemporaryDir dir;
    QString error;
    if (!AnalyticsTest::TinyModels::writeSsd(dir.path(), {{15, 0.9f, 0.1f, 0.1f, 0.4f, 0.6f}}, std::nullopt,
                                             &error) ||
        !AnalyticsTest::TinyModels::writeFaceNet(dir.filePath("net.dat"), 25, &error))
    {
        std::fprintf(stderr, "models: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("iterations %d, OpenCV threads %d\n", iterations, cv::getNumThreads());
    std::printf("%-12s %12s %12s %8s\n", "detector", "ours ms", "bare ms", "ratio");

    // Objects.
    cv::dnn::Net net =
        cv::dnn::readNetFromCaffe((dir.path() + "/MobileNetSSD_deploy.prototxt").toStdString(),
                                  (dir.path() + "/MobileNetSSD_deploy.caffemodel").toStdString());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const SpNnet spNet(new cv::dnn::Net(net));
    cv::Mat frame(720, 1280, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    VexoOpenCvUtils utils;
    QJsonArray out;
    cv::Mat square, resized;
    cv::copyMakeBorder(frame, square, 0, 560, 0, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::resize(square, resized, cv::Size(300, 300));
    const cv::Mat blob = cv::dnn::blobFromImage(resized, 0.007843, cv::Size(300, 300),
                                                cv::Scalar(127.5, 127.5, 127.5), false, false);
    compare(
        "objects", iterations, [&]() { utils.detectObjects(frame, spNet, out); },
        [&]()
        {
            net.setInput(blob, "data");
            net.forward("detection_out");
        });

    // Faces: a person cut-out holding the four-face picture, or a textured
    // picture when the sample photo is not installed.
    cv::Mat crop(400, 400, CV_8UC3, cv::Scalar(96, 96, 96));
    const QString photo = AnalyticsTest::TinyModels::samplePhoto("facereg.jpg");
    if (!photo.isEmpty())
        cv::imread(photo.toStdString()).copyTo(crop(cv::Rect(100, 100, 200, 200)));
    else
        cv::randu(crop, cv::Scalar::all(0), cv::Scalar::all(255));
    FaceFinder finder;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::array2d<dlib::rgb_pixel> upsampled;
    dlib::assign_image(upsampled, dlib::cv_image<dlib::bgr_pixel>(crop));
    dlib::pyramid_up(upsampled);
    compare(
        "faces", iterations, [&]() { finder.find(crop); }, [&]() { detector(upsampled, 0.0); });

    // Descriptor.
    FaceDescriptorNet descriptorNet(dir.filePath("net.dat"));
    const cv::Mat face = crop(cv::Rect(120, 120, 70, 80)).clone();
    FaceRecognitionNetwork::Type bareNet;
    dlib::deserialize(dir.filePath("net.dat").toStdString()) >> bareNet;
    cv::Mat face150, rgb;
    cv::resize(face, face150, cv::Size(150, 150), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(face150, rgb, cv::COLOR_BGR2RGB);
    dlib::matrix<dlib::rgb_pixel> input;
    dlib::assign_image(input, dlib::cv_image<dlib::rgb_pixel>(rgb));
    compare(
        "descriptor", iterations, [&]() { descriptorNet.descriptors(face); }, [&]() { bareNet(input); });

    std::printf("dlib BLAS: cblas_sgemm from %s\n", libraryOf("cblas_sgemm").c_str());
    using ConfigFunction = char* (*)();
    if (auto config = reinterpret_cast<ConfigFunction>(dlsym(RTLD_DEFAULT, "openblas_get_config")))
        std::printf("OpenBLAS config: %s\n", config());
    return 0;
}

// Per-frame cost of the detection routines beside the bare library calls
// they wrap, measured side by side in this run:
//   objects:     VexoOpenCvUtils::detectObjects on a 1280x720 frame
//                vs. OpenCV dnn setInput + forward of the ready blob
//   faces:       FaceFinder::find on a 400x400 person cut-out
//                vs. dlib's frontal face detector on the upsampled RGB image
//   descriptor:  FaceDescriptorNet::descriptors of a face
//                vs. the dlib network run on the ready 150x150 RGB input
// and the BLAS library that dlib's matrix products go to; then the whole
// analytics chain per camera-minute at the pipeline's analytics image rate
// (4 pictures a second, 240 a minute): objects on every picture, the face
// search on the person cut-out, the descriptor of the face found, beside
// the bare calls for the same pictures. The networks have the real layer
// shapes with seeded weights (MobileNet-SSD at 300 x 300; the descriptor
// network of the exact model type), so the forward costs what the product's
// does.
// Usage: bench_detectors [iterations] [camera-minute pictures]
#include "RealSizeModels.h"
#include "TinyModels.h"
#include "analytics/FaceDescriptorNet.h"
#include "analytics/FaceFinder.h"
#include "analytics/FaceRecognitionNetwork.h"
#include "analytics/ModelStore.h"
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
#include <thread>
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
    if (!BenchModels::writeMobileNetSsd(dir.path(), 7, &error) ||
        !AnalyticsTest::TinyModels::writeFaceNet(dir.filePath("net.dat"), 25, &error))
    {
        std::fprintf(stderr, "models: %s\n", qPrintable(error));
        return 1;
    }
    const int minutePictures = argc > 2 ? std::max(4, std::atoi(argv[2])) : 240;

    std::printf("iterations %d, OpenCV threads %d\n", iterations, cv::getNumThreads());
    std::printf("%-12s %12s %12s %8s\n", "detector", "ours ms", "bare ms", "ratio");

    // Objects: the network as the pipeline gets it, beside a network of its
    // own that runs the ready blob.
    const SpNnet spNet = ModelStore::instance().objectNet(dir.path() + "/MobileNetSSD_deploy.prototxt",
                                                          dir.path() + "/MobileNetSSD_deploy.caffemodel",
                                                          cv::dnn::DNN_TARGET_CPU);
    cv::dnn::Net net =
        cv::dnn::readNetFromCaffe((dir.path() + "/MobileNetSSD_deploy.prototxt").toStdString(),
                                  (dir.path() + "/MobileNetSSD_deploy.caffemodel").toStdString());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    cv::Mat frame(1080, 1920, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    VexoOpenCvUtils utils;
    QJsonArray out;
    cv::Mat square, resized;
    cv::copyMakeBorder(frame, square, 0, 840, 0, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::resize(square, resized, cv::Size(300, 300));
    const cv::Mat blob = cv::dnn::blobFromImage(resized, 0.007843, cv::Size(300, 300),
                                                cv::Scalar(127.5, 127.5, 127.5), false, false);
    const auto bareObjects = [&]()
    {
        net.setInput(blob, "data");
        net.forward("detection_out");
    };
    compare(
        "objects", iterations, [&]() { utils.detectObjects(frame, spNet, out); }, bareObjects);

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

    // Eight cameras' object stages at once, wall time for the same pictures:
    // one network for all whose runs take turns through its lock, the
    // store's network (a pool of copies, one per overlapping run up to its
    // cap), and a network of each stage's own, running freely.
    {
        constexpr int Stages = 8;
        const int perStage = std::max(2, iterations / 2);
        std::vector<cv::dnn::Net> own;
        for (int s = 0; s < Stages; ++s)
        {
            own.push_back(
                cv::dnn::readNetFromCaffe((dir.path() + "/MobileNetSSD_deploy.prototxt").toStdString(),
                                          (dir.path() + "/MobileNetSSD_deploy.caffemodel").toStdString()));
            own.back().setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            own.back().setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        }
        const SpNnet oneForAll(new cv::dnn::Net(net));
        enum class Nets
        {
            OneLocked,
            Pooled,
            Own
        };
        const auto run = [&](Nets nets)
        {
            std::vector<std::thread> stages;
            for (int s = 0; s < Stages; ++s)
                stages.emplace_back(
                    [&, s]()
                    {
                        VexoOpenCvUtils stageUtils;
                        QJsonArray found;
                        const SpNnet mine(new cv::dnn::Net(own[s]));
                        const SpNnet& used = nets == Nets::OneLocked ? oneForAll
                                             : nets == Nets::Pooled  ? spNet
                                                                     : mine;
                        for (int i = 0; i < perStage; ++i)
                            stageUtils.detectObjects(frame, used, found);
                    });
            for (auto& stage : stages)
                stage.join();
        };
        for (Nets nets : {Nets::OneLocked, Nets::Pooled, Nets::Own})
            run(nets);
        // In turn, so that all three see the same machine.
        const double lockedMs = elapsedMs([&]() { run(Nets::OneLocked); });
        const double pooledMs = elapsedMs([&]() { run(Nets::Pooled); });
        const double ownMs = elapsedMs([&]() { run(Nets::Own); });
        const std::shared_ptr<ObjectNetPool> pool = ModelStore::instance().objectNetPool(spNet.data());
        std::printf("\n%d object stages at once, %d pictures each (wall; store pool: %d copies, cap %d)\n",
                    Stages, perStage, pool ? pool->copies() : 0, pool ? pool->cap() : 0);
        std::printf("%-12s %12s %12s %8s\n", "", "ours ms", "own nets ms", "ratio");
        std::printf("%-12s %12.1f %12.1f %8.2f\n", "one locked", lockedMs, ownMs, lockedMs / ownMs);
        std::printf("%-12s %12.1f %12.1f %8.2f\n", "pooled", pooledMs, ownMs, pooledMs / ownMs);
    }

    // The chain per camera-minute: each picture through object detection,
    // the person cut-out through the face search, the face through the
    // descriptor network; the bare calls on the same inputs ready-made.
    {
        std::vector<cv::Mat> pictures;
        for (int i = 0; i < 8; ++i)
        {
            cv::Mat picture = frame.clone();
            cv::Mat person = picture(cv::Rect(200 + 100 * i, 300, 400, 400));
            crop.copyTo(person);
            pictures.push_back(picture);
        }
        const cv::Rect personRect(0, 0, 400, 400);
        std::vector<dlib::array2d<dlib::rgb_pixel>> upsampledPersons(pictures.size());
        for (std::size_t i = 0; i < pictures.size(); ++i)
        {
            dlib::assign_image(upsampledPersons[i], dlib::cv_image<dlib::bgr_pixel>(crop));
            dlib::pyramid_up(upsampledPersons[i]);
        }
        const std::size_t facesPerPerson = finder.find(crop).size();
        // Picture by picture, ours and then the bare calls, so that both see
        // the same machine.
        double ours = 0, bare = 0;
        std::size_t oursFaces = 0;
        for (int i = 0; i < minutePictures; ++i)
        {
            const std::size_t k = static_cast<std::size_t>(i) % pictures.size();
            const cv::Mat& picture = pictures[k];
            ours += elapsedMs(
                [&]()
                {
                    utils.detectObjects(picture, spNet, out);
                    const cv::Mat person = picture(personRect + cv::Point(200 + 100 * int(k), 300));
                    for (const cv::Rect& found : finder.find(person))
                    {
                        descriptorNet.descriptors(person(found));
                        ++oursFaces;
                    }
                });
            bare += elapsedMs(
                [&]()
                {
                    bareObjects();
                    detector(upsampledPersons[k], 0.0);
                    for (std::size_t f = 0; f < facesPerPerson; ++f)
                        bareNet(input);
                });
        }
        ours /= 1000.0;
        bare /= 1000.0;
        std::printf("\nWhole chain per camera-minute (%d pictures; faces found: ours %zu, bare %zu)\n",
                    minutePictures, oursFaces, facesPerPerson * minutePictures);
        std::printf("%-12s %12s %12s %8s\n", "", "ours s", "bare s", "ratio");
        std::printf("%-12s %12.2f %12.2f %8.2f\n", "chain", ours, bare, ours / bare);
    }

    std::printf("dlib BLAS: cblas_sgemm from %s\n", libraryOf("cblas_sgemm").c_str());
    using ConfigFunction = char* (*)();
    if (auto config = reinterpret_cast<ConfigFunction>(dlsym(RTLD_DEFAULT, "openblas_get_config")))
        std::printf("OpenBLAS config: %s\n", config());
    return 0;
}

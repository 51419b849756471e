// Per-frame cost of the detection routines beside the bare library calls
// they wrap, measured side by side in this run:
//   objects:     VexoOpenCvUtils::detectObjects on a 1280x720 frame
//                vs. OpenCV dnn setInput + forward of the ready blob
//   faces:       FaceFinder::find on a 400x400 person cut-out
//                vs. dlib's frontal face detector on the upsampled RGB image
//   descriptor:  FaceDescriptorNet::descriptors of a face
//                vs. the dlib network run on the ready 150x150 RGB input
// then 8 and 16 object stages at once on one locked network, on the
// store's pool and on a network each, and the pool's resident memory beside
// two networks read whole; and the BLAS library that dlib's matrix products
// go to; then the whole
// analytics chain per camera-minute at the pipeline's analytics image rate
// (4 pictures a second, 240 a minute): objects on every picture, the face
// search on the person cut-out, the descriptor of the face found, beside
// the bare calls for the same pictures. The networks have the real layer
// shapes with seeded weights (MobileNet-SSD at 300 x 300; the descriptor
// network of the exact model type), so the forward costs what the product's
// does.
// Usage: bench_detectors [iterations] [camera-minute pictures]
// ("bench_detectors memory pooled|two <stages> <pictures>" is the child run
// that measures one memory cell).
#include "RealSizeModels.h"
#include "TinyModels.h"
#include "analytics/FaceDescriptorNet.h"
#include "analytics/FaceFinder.h"
#include "analytics/FaceRecognitionNetwork.h"
#include "analytics/ModelStore.h"
#include "analytics/VexoOpenCvUtils.h"
#include "vexoCore/HeapTuning.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/opencv/cv_image.h>
#include <functional>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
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

cv::dnn::Net readOwnNet(const QString& folder)
{
    cv::dnn::Net net = cv::dnn::readNetFromCaffe((folder + "/MobileNetSSD_deploy.prototxt").toStdString(),
                                                 (folder + "/MobileNetSSD_deploy.caffemodel").toStdString());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

enum class Nets
{
    OneLocked,
    Pooled,
    Own
};

// The stages, each a thread detecting perStage pictures: all on one network
// taking turns, all on the store's network, or each on its own.
void runStages(Nets nets, int stages, int perStage, const cv::Mat& frame, const SpNnet& pooled,
               const SpNnet& oneForAll, const std::vector<cv::dnn::Net>& own)
{
    std::vector<std::thread> threads;
    for (int s = 0; s < stages; ++s)
        threads.emplace_back(
            [&, s]()
            {
                VexoOpenCvUtils stageUtils;
                QJsonArray found;
                const SpNnet mine(new cv::dnn::Net(own[static_cast<std::size_t>(s) % own.size()]));
                const SpNnet& used = nets == Nets::OneLocked ? oneForAll
                                     : nets == Nets::Pooled  ? pooled
                                                             : mine;
                for (int i = 0; i < perStage; ++i)
                    stageUtils.detectObjects(frame, used, found);
            });
    for (auto& thread : threads)
        thread.join();
}

// Resident memory of this process in MiB ("VmRSS:" or "VmHWM:").
double residentMiB(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// In a fresh process ("bench_detectors memory <what> <stages> <pictures>"):
// the highest resident memory sampled while the stages detect, above the
// process's once the stage threads hold their scratch pictures (from a
// detection on a tiny network) and before the networks are read: on the
// store's network ("pooled") or on two networks of their own, half of the
// stages on each ("two"); the server's heap tuning applied.
int memoryChild(const QStringList& arguments)
{
    VexoCore::HeapTuning::apply();
    const bool pooled = arguments.value(2) == "pooled";
    const int stages = std::max(1, arguments.value(3).toInt());
    const int perStage = std::max(1, arguments.value(4).toInt());
    QTemporaryDir dir;
    QString error;
    if (!BenchModels::writeMobileNetSsd(dir.path(), 7, &error) || !QDir(dir.path()).mkdir("tiny") ||
        !AnalyticsTest::TinyModels::writeSsd(dir.filePath("tiny"), {{15, 0.9f, 0.1f, 0.1f, 0.3f, 0.4f}},
                                             std::nullopt, &error))
    {
        std::fprintf(stderr, "models: %s\n", qPrintable(error));
        return 1;
    }
    cv::Mat frame(1080, 1920, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    const SpNnet tiny(new cv::dnn::Net(readOwnNet(dir.filePath("tiny"))));
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    bool go = false;
    SpNnet store;
    std::vector<SpNnet> two;
    std::vector<std::thread> threads;
    for (int s = 0; s < stages; ++s)
        threads.emplace_back(
            [&, s]()
            {
                VexoOpenCvUtils stageUtils;
                QJsonArray found;
                stageUtils.detectObjects(frame, tiny, found);
                SpNnet used;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++ready;
                    changed.notify_all();
                    changed.wait(lock, [&]() { return go; });
                    used = pooled ? store : two[static_cast<std::size_t>(s % 2)];
                }
                for (int i = 0; i < perStage; ++i)
                    stageUtils.detectObjects(frame, used, found);
                std::lock_guard<std::mutex> lock(mutex);
                --ready;
            });
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&]() { return ready == stages; });
    const double base = residentMiB("VmRSS:");
    if (pooled)
        store = ModelStore::instance().objectNet(dir.path() + "/MobileNetSSD_deploy.prototxt",
                                                 dir.path() + "/MobileNetSSD_deploy.caffemodel",
                                                 cv::dnn::DNN_TARGET_CPU);
    else
        for (int i = 0; i < 2; ++i)
            two.emplace_back(new cv::dnn::Net(readOwnNet(dir.path())));
    go = true;
    changed.notify_all();
    double highest = residentMiB("VmRSS:");
    while (ready > 0)
    {
        changed.wait_for(lock, std::chrono::milliseconds(5));
        highest = std::max(highest, residentMiB("VmRSS:"));
    }
    lock.unlock();
    for (auto& thread : threads)
        thread.join();
    std::printf("%.1f\n", highest - base);
    return 0;
}

double childMemory(const QString& program, const char* what, int stages, int perStage)
{
    QProcess child;
    child.start(program, {"memory", what, QString::number(stages), QString::number(perStage)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return 0;
    return child.readAllStandardOutput().trimmed().toDouble();
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == "memory")
        return memoryChild(app.arguments());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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

    // 8 and 16 cameras' object stages at once, wall time for the same
    // pictures: one network for all whose runs take turns through its lock,
    // the store's network (a pool of copies sharing their weights, one per
    // overlapping run up to its cap), and a network of each stage's own,
    // running freely; the median of three rounds, the three taken in turn
    // in each round so that all see the same machine. Then the resident
    // memory of the store's pool beside that of two networks read whole,
    // the stages on them (fresh processes, median of three).
    for (const int stages : {8, 16})
    {
        const int perStage = std::max(2, iterations / 2);
        std::vector<cv::dnn::Net> own;
        for (int s = 0; s < stages; ++s)
            own.push_back(readOwnNet(dir.path()));
        const SpNnet oneForAll(new cv::dnn::Net(net));
        const auto run = [&](Nets nets) { runStages(nets, stages, perStage, frame, spNet, oneForAll, own); };
        for (Nets nets : {Nets::OneLocked, Nets::Pooled, Nets::Own})
            run(nets);
        const std::shared_ptr<ObjectNetPool> pool = ModelStore::instance().objectNetPool(spNet.data());
        std::vector<double> lockedMs, pooledMs, ownMs;
        for (int round = 0; round < 3; ++round)
        {
            lockedMs.push_back(elapsedMs([&]() { run(Nets::OneLocked); }));
            pooledMs.push_back(elapsedMs([&]() { run(Nets::Pooled); }));
            ownMs.push_back(elapsedMs([&]() { run(Nets::Own); }));
        }
        const double locked = median(lockedMs), pooled = median(pooledMs), owned = median(ownMs);
        std::printf("\n%d object stages at once, %d pictures each (wall, median of 3 rounds; store pool: %d "
                    "copies of cap %d, %s)\n",
                    stages, perStage, pool->copies(), pool->cap(),
                    pool->sharesWeights() ? "weights shared" : "each read whole");
        std::printf("%-12s %12s %12s %8s\n", "", "ours ms", "own nets ms", "ratio");
        std::printf("%-12s %12.1f %12.1f %8.2f\n", "one locked", locked, owned, locked / owned);
        std::printf("%-12s %12.1f %12.1f %8.2f\n", "pooled", pooled, owned, pooled / owned);
        std::vector<double> poolMiB, twoMiB;
        for (int round = 0; round < 3; ++round)
        {
            poolMiB.push_back(childMemory(app.applicationFilePath(), "pooled", stages, perStage));
            twoMiB.push_back(childMemory(app.applicationFilePath(), "two", stages, perStage));
        }
        std::printf("%-12s %12s %12s %8s\n", "memory", "pool MiB", "2 copies MiB", "ratio");
        std::printf("%-12s %12.1f %12.1f %8.2f\n", "peak", median(poolMiB), median(twoMiB),
                    median(poolMiB) / median(twoMiB));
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

// Cost of reading plates, per plate, beside the bare OpenCV dnn forward pass
// on the same batch, measured side by side in this run:
//   - readPlateText (cut the character region, grey, resize, transpose,
//     scale, one run, decode) against setInput + forward of the same blob;
//   - recognizePlate on a car-sized picture (cascade, contours, layout
//     fitting, grouping, reading) against the forward of its batch.
// The network has a realistic size for its 128 x 28 input (three
// convolutions, two poolings, a per-step dense layer as a convolution, about
// 40 million multiply-adds a plate; RealSizeModels) with seeded weights, so
// the forward costs what a real reader's does; the text it reads means
// nothing. The cascade is the packaged one.
//   bench_analytics_plateReading [iterations]
#include "PlateGraphFile.h"
#include "PlateImages.h"
#include "PlateModelFiles.h"
#include "RealSizeModels.h"
#include "analytics/licplate/PlateCandidateSearch.h"
#include "analytics/licplate/PlateTextReading.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <utility>
#include <vector>

using namespace VexoStreamer;

namespace
{
using Clock = std::chrono::steady_clock;

double micros(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Median microseconds of one call of ours and of the bare work over the
// iterations (after a warm-up), the two taken in turn so that both see the
// same machine.
std::pair<double, double> medianMicros(int iterations, const std::function<void()>& ours,
                                       const std::function<void()>& bare)
{
    ours();
    bare();
    std::vector<double> oursTimes, bareTimes;
    // Which goes first changes every time, so that neither always runs
    // right after the other has filled the caches.
    for (int i = 0; i < iterations; ++i)
    {
        if (i % 2)
        {
            oursTimes.push_back(micros(ours));
            bareTimes.push_back(micros(bare));
        }
        else
        {
            bareTimes.push_back(micros(bare));
            oursTimes.push_back(micros(ours));
        }
    }
    std::sort(oursTimes.begin(), oursTimes.end());
    std::sort(bareTimes.begin(), bareTimes.end());
    return {oursTimes[oursTimes.size() / 2], bareTimes[bareTimes.size() / 2]};
}

// The blob readPlateText hands the network for these plates.
cv::Mat sameBlob(const std::vector<RectPlate>& plates)
{
    std::vector<bool> cut;
    return plateBatchInput(plates, cut);
}

cv::dnn::Net bareNet(const QString& path)
{
    std::ifstream file(path.toStdString(), std::ios::binary);
    const std::string buffer((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return cv::dnn::readNetFromTensorflow(buffer.data(), buffer.size());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    cv::setNumThreads(1);
    QTemporaryDir dir;
    const QString detectors = dir.filePath("detectors");
    QString error;
    if (!PlateTest::installPlateModels(detectors, "A123BC45", &error) ||
        !BenchModels::writePlateGraph(detectors + "/tensorflow/graph.pb", 11, &error))
    {
        std::fprintf(stderr, "cannot make the models: %s\n", qPrintable(error));
        return 1;
    }

    PlateGraph graph;
    if (!importPlateGraph(graph, (detectors + "/tensorflow").toStdString()))
    {
        std::fprintf(stderr, "the plate graph does not import\n");
        return 1;
    }
    cv::dnn::Net bare = bareNet(detectors + "/tensorflow/graph.pb");

    std::printf("OpenCV threads: 1, iterations: %d, median per call\n\n", iterations);
    std::printf("%-34s %8s %14s %14s %7s\n", "work", "plates", "ours us/plate", "bare us/plate", "ratio");
    for (int batch : {1, 3, 9})
    {
        std::vector<RectPlate> plates;
        for (int k = 0; k < batch; ++k)
            plates.push_back(PlateTest::bandCodedPlate(k % 2 ? "B777XY12" : "E000KM999"));
        const cv::Mat blob = sameBlob(plates);
        const auto [ours, forward] = medianMicros(
            iterations, [&]() { readPlateText(graph, plates); },
            [&]()
            {
                bare.setInput(blob, "the_input");
                bare.forward("softmax/truediv");
            });
        std::printf("%-34s %8d %14.1f %14.1f %7.2f\n", "readPlateText vs forward", batch, ours / batch,
                    forward / batch, ours / forward);
        // What reading adds to the forward, alone: cutting, greying, scaling
        // and laying out the plates, and decoding the steps.
        std::vector<float> steps(PlateGraph::TimeSteps * PlateGraph::Classes, 0.0f);
        const auto [added, forwardAgain] = medianMicros(
            iterations,
            [&]()
            {
                std::vector<bool> cut;
                plateBatchInput(plates, cut);
                for (int k = 0; k < batch; ++k)
                    plateTextDistance(decodePlateSteps(steps.data()));
            },
            [&]()
            {
                bare.setInput(blob, "the_input");
                bare.forward("softmax/truediv");
            });
        std::printf("%-34s %8d %14.1f %14.1f %7.2f\n", "  of it input and decoding", batch, added / batch,
                    forwardAgain / batch, (added + forwardAgain) / forwardAgain);
    }

    PlateModels models;
    loadPlateCascade(models.cascade, (detectors + "/tensorflow").toStdString());
    importPlateGraph(models.graph, (detectors + "/tensorflow").toStdString());
    const cv::Mat car = PlateTest::drawCar(PlateTest::drawPlate(1.0, "A123BC45"), cv::Size(480, 360));
    std::string text;
    cv::Rect rect;
    const bool read = recognizePlate(models, car, text, rect);
    // The batch recognizePlate reads here: the candidates of its groups.
    const auto groups = groupPlateCandidates(findPlateCandidates(models.cascade, car));
    std::vector<RectPlate> batch;
    for (const auto& group : groups)
        for (std::size_t m = 0; m < std::min<std::size_t>(3, group.size()); ++m)
            batch.push_back(group[m].plate);
    const cv::Mat blob = sameBlob(batch);
    const int slow = std::max(5, iterations / 10);
    const auto forwardOnly = [&]()
    {
        bare.setInput(blob, "the_input");
        bare.forward("softmax/truediv");
    };
    const auto [whole, forward] = medianMicros(
        slow, [&]() { recognizePlate(models, car, text, rect); }, forwardOnly);
    std::printf("%-34s %8d %14.1f %14.1f %7.2f\n", "recognizePlate 480x360 vs forward", int(batch.size()),
                whole, forward, whole / forward);
    // The library calls the search wraps: the enlargement to the search
    // size, the cascade, and the forward of the batch read.
    const double s = std::sqrt(422500.0 / (double(car.rows) * car.cols));
    cv::CascadeClassifier bareCascade;
    loadPlateCascade(bareCascade, (detectors + "/tensorflow").toStdString());
    const auto [again, library] = medianMicros(
        slow, [&]() { recognizePlate(models, car, text, rect); },
        [&]()
        {
            cv::Mat search;
            cv::resize(car, search, cv::Size(int(car.cols * s), int(car.rows * s)), 0, 0, cv::INTER_CUBIC);
            std::vector<cv::Rect> found;
            bareCascade.detectMultiScale(search, found, 1.1, 2, 0, cv::Size(25, 25));
            forwardOnly();
        });
    std::printf("%-34s %8d %14.1f %14.1f %7.2f\n", "recognizePlate vs cascade+forward", int(batch.size()),
                again, library, again / library);
    std::printf("\nrecognizePlate read \"%s\" (%s; the seeded graph reads nothing real)\n", text.c_str(),
                read ? "accepted" : "not accepted");
    return 0;
}

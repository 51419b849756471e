/*
 * Turns the crops of located plates into text through one batched network run. readPlateText
 * drives the work: plateBatchInput cuts the region that plateTextRegion gives for each plate into
 * that plate's input block, then decodePlateSteps and plateTextDistance turn the matching output
 * block into text and a rating. A plate's index in the vector ties its input block, its cut flag
 * and its output block together, so the order must not change during the run.
 */
#include "analytics/licplate/PlateTextReading.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>

namespace VexoStreamer
{
// The index is the network's class number, so the order must match the graph: class 10 is A, class
// 21 is Y.
const char* const PlateAlphabet = "0123456789ABCEHKMOPTXY";

namespace
{
// Edit distance that keeps only two rows of the table: previous covers the first i - 1 characters
// of a, current the first i.
int levenshtein(const std::string& a, const std::string& b)
{
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // After the swap the finished row is in previous, which is why the result is read there,
        // also when a is empty and the loop never runs.
        std::swap(previous, current);
    }
    return previous[b.size()];
}
} // namespace

bool importPlateGraph(PlateGraph& graph, const std::string& dir)
{
    const std::string path = dir.empty() ? std::string("graph.pb") : dir + "/" + "graph.pb";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string buffer((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    return graph.importGraph(buffer);
}

cv::Rect plateTextRegion(const RectPlate& plate)
{
    // Every one of the nine character boxes takes part, an empty one with its
    // zero corner.
    int x0 = plate.markup.boxes[0].x;
    int y0 = plate.markup.boxes[0].y;
    int x1 = x0 + plate.markup.boxes[0].width;
    int y1 = y0 + plate.markup.boxes[0].height;
    for (int k = 1; k < MarkupPlate::RegionBox; ++k)
    {
        const cv::Rect& b = plate.markup.boxes[k];
        x0 = std::min(x0, b.x);
        y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.width);
        y1 = std::max(y1, b.y + b.height);
    }
    int width = x1 - x0;
    int height = y1 - y0;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (x0 + width > plate.image.cols)
        width = plate.image.cols - x0;
    if (y0 + height > plate.image.rows)
        height = plate.image.rows - y0;
    // A region wholly right of or below the image ends with a size of zero or less;
    // plateBatchInput skips such a plate.
    if (width <= 0 || height <= 0)
        return cv::Rect();
    return cv::Rect(x0, y0, width, height);
}

std::string decodePlateSteps(const float* steps)
{
    std::string text;
    // No class is -1, so the first step read can already yield a character.
    int previous = -1;
    for (int t = 2; t < PlateGraph::TimeSteps; ++t)
    {
        const float* p = steps + t * PlateGraph::Classes;
        const int best = static_cast<int>(std::max_element(p, p + PlateGraph::Classes) - p);
        if (best != previous && best != PlateBlankClass)
            text.push_back(PlateAlphabet[best]);
        // Blanks are remembered too, so a doubled character survives: best classes 10, 10, 22, 1,
        // 1, 22, 1 give "A11".
        previous = best;
    }
    return text;
}

// "A123BC77" has the shape "A111AA11" and distance 0, "A12BC77" has distance 1. Empty text gives
// 8, so it differs from the 10 of a plate that was not read.
int plateTextDistance(const std::string& text)
{
    std::string shape = text;
    for (char& c : shape)
        c = (c >= '0' && c <= '9') ? '1' : 'A';
    return std::min(levenshtein(shape, "A111AA111"), levenshtein(shape, "A111AA11"));
}

cv::Mat plateBatchInput(const std::vector<RectPlate>& plates, std::vector<bool>& cut)
{
    constexpr int valuesPerPlate = PlateGraph::InputWidth * PlateGraph::InputHeight;
    cv::Mat input = PlateGraph::makeInput(static_cast<int>(plates.size()));
    cut.assign(plates.size(), false);
    for (std::size_t k = 0; k < plates.size(); ++k)
    {
        const RectPlate& plate = plates[k];
        const cv::Rect region = plateTextRegion(plate);
        // The block keeps its place in the batch, so later plates still match their output.
        if (region.empty())
            continue;
        cv::Mat grey;
        cv::cvtColor(plate.image(region), grey, cv::COLOR_BGR2GRAY);
        cv::Mat resized;
        cv::resize(grey, resized, cv::Size(PlateGraph::InputWidth, PlateGraph::InputHeight), 0, 0,
                   cv::INTER_CUBIC);
        // 128 rows of 28 values: one row per position along the plate.
        cv::Mat positions = resized.t();
        cv::Mat values;
        // Converted to float before the division, which would otherwise round to whole numbers.
        positions.convertTo(values, CV_32F, 1, 0);
        values /= 255;
        float* target = input.ptr<float>() + k * valuesPerPlate;
        for (int row = 0; row < values.rows; ++row)
            std::copy_n(values.ptr<float>(row), values.cols, target + row * values.cols);
        cut[k] = true;
    }
    return input;
}

void readPlateText(PlateGraph& graph, std::vector<RectPlate>& plates)
{
    if (plates.empty())
        return;
    // Reset before anything can fail, so no text from an earlier reading remains.
    for (RectPlate& plate : plates)
    {
        plate.textDistance = 10.0;
        plate.text.clear();
    }
    std::vector<bool> cut;
    const cv::Mat input = plateBatchInput(plates, cut);
    cv::Mat output;
    if (!graph.run(input, output))
        return;
    const float* steps = output.ptr<float>();
    for (std::size_t k = 0; k < plates.size(); ++k)
    {
        // The network also answers for a block left at zero; that answer is not decoded.
        if (!cut[k])
            continue;
        RectPlate& plate = plates[k];
        plate.text = decodePlateSteps(steps + k * PlateGraph::TimeSteps * PlateGraph::Classes);
        plate.textDistance = plateTextDistance(plate.text);
    }
}
} // namespace VexoStreamer

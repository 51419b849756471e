/*
 * Finds a licence plate in a picture and reads it. recognizePlate chains the steps: the cascade
 * proposes regions, each region must yield a fitted character layout to become a candidate,
 * overlapping candidates are grouped, and the leading ones of all groups are read in one batch.
 * Rectangles stay in the coordinates of the possibly enlarged search image until mapToSourceRect
 * converts them, which is why each candidate carries both sizes and the scale.
 */
#include "analytics/licplate/PlateCandidateSearch.h"

#include "analytics/licplate/PlateTextReading.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>

namespace VexoStreamer
{
const char* const PlateCascadeFileName = "haarcascade_russian_plate_number.xml";

namespace
{
// Plate images below this many pixels are enlarged to about it before the
// cascade runs, plate crops below the second before their contours are
// searched.
constexpr double SearchPixels = 422500;
constexpr double CropPixels = 40000;
// Groups are sorted by ascending markup score, so this limit keeps the members with the lowest
// scores and bounds the size of the batch.
constexpr std::size_t ReadPerGroup = 3;
} // namespace

bool loadPlateCascade(cv::CascadeClassifier& cascade, const std::string& dir)
{
    const std::string path =
        dir.empty() ? std::string(PlateCascadeFileName) : dir + "/" + PlateCascadeFileName;
    if (!std::ifstream(path))
        return false;
    try
    {
        return cascade.load(path);
    }
    catch (const cv::Exception&)
    {
        return false;
    }
}

// Grows the box to 1.5 times its size about its centre: (100, 50) with 80 x 20 becomes (80, 45)
// with 120 x 30. Each edge is clamped separately, so a box at the border loses the part outside
// instead of being shifted, and may end up empty.
cv::Rect enlargePlateRect(const cv::Rect& r, cv::Size size)
{
    const int w = static_cast<int>(1.5 * r.width);
    const int h = static_cast<int>(1.5 * r.height);
    const int left = r.x + r.width / 2 - w / 2;
    const int top = r.y + r.height / 2 - h / 2;
    const int x0 = std::clamp(left, 0, size.width);
    const int x1 = std::clamp(left + w, 0, size.width);
    const int y0 = std::clamp(top, 0, size.height);
    const int y1 = std::clamp(top + h, 0, size.height);
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

std::vector<cv::Rect> findPlateRects(cv::CascadeClassifier& cascade, const cv::Mat& image)
{
    std::vector<cv::Rect> found;
    cascade.detectMultiScale(image, found, 1.1, 2, 0, cv::Size(25, 25));
    std::vector<cv::Rect> rects;
    rects.reserve(found.size());
    for (const cv::Rect& r : found)
        rects.push_back(enlargePlateRect(r, image.size()));
    return rects;
}

// Expects a BGR image. The threshold compares each pixel with the mean of its 11 x 11 surroundings
// less 3, which copes with uneven light; the blur softens the hard steps before the edge search.
// The tree mode also returns contours nested in others, such as characters inside a plate's frame.
PlateContours findCharacterContours(const cv::Mat& image)
{
    cv::Mat work;
    cv::cvtColor(image, work, cv::COLOR_BGR2GRAY);
    cv::adaptiveThreshold(work, work, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 11, 3);
    cv::blur(work, work, cv::Size(3, 3));
    cv::Canny(work, work, 100, 200, 3, false);
    PlateContours contours;
    cv::findContours(work, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    return contours;
}

bool locatePlateCharacters(const cv::Mat& crop, RectPlate& out)
{
    if (crop.empty())
        return false;
    const double pixels = static_cast<double>(crop.rows) * crop.cols;
    cv::Mat work;
    if (pixels >= CropPixels)
    {
        work = crop.clone();
    }
    else
    {
        // The root spreads the missing pixels over both sides: a crop of 100 x 25 has 2500 pixels,
        // so s is 4 and the result 400 x 100.
        const double s = std::sqrt(CropPixels / pixels);
        if (s != 1)
            cv::resize(crop, work, cv::Size(static_cast<int>(crop.cols * s), static_cast<int>(crop.rows * s)),
                       0, 0, cv::INTER_CUBIC);
        else
            work = crop.clone();
    }
    const PlateContours contours = findCharacterContours(work);
    MarkupPlate markup;
    // Without a fitting layout, out stays as it was.
    if (!matchPlateMarkup(work.size(), contours, markup))
        return false;
    // The markup's boxes refer to this enlarged image, not to the crop, so the two must be kept
    // together.
    out.image = work;
    out.markup = markup;
    // Only a starting value: readPlateGroups takes 0 for an exact reading, so the plate has to
    // pass through readPlateText before its distance means anything.
    out.textDistance = 0;
    out.text.clear();
    return true;
}

std::vector<std::pair<RectPlate, cv::Rect>> detectPlates(cv::CascadeClassifier& cascade,
                                                         const cv::Mat& searchImage)
{
    std::vector<std::pair<RectPlate, cv::Rect>> plates;
    for (const cv::Rect& region : findPlateRects(cascade, searchImage))
    {
        if (region.empty())
            continue;
        RectPlate plate;
        if (locatePlateCharacters(searchImage(region).clone(), plate))
            plates.emplace_back(std::move(plate), region);
    }
    return plates;
}

std::vector<PlateCandidate> findPlateCandidates(cv::CascadeClassifier& cascade, const cv::Mat& image)
{
    std::vector<PlateCandidate> candidates;
    if (image.empty())
        return candidates;
    const cv::Size sourceSize(image.cols, image.rows);
    cv::Mat searchImage = image;
    double scale = 1;
    const double pixels = static_cast<double>(image.rows) * image.cols;
    // A picture of 325 x 325 is doubled to 650 x 650; one with enough pixels is searched as it is,
    // with scale 1.
    if (pixels < SearchPixels)
    {
        const double s = std::sqrt(SearchPixels / pixels);
        if (s != 1)
        {
            cv::resize(image, searchImage,
                       cv::Size(static_cast<int>(image.cols * s), static_cast<int>(image.rows * s)), 0, 0,
                       cv::INTER_CUBIC);
            scale = s;
        }
    }
    for (auto& found : detectPlates(cascade, searchImage))
    {
        PlateCandidate candidate;
        candidate.plate = std::move(found.first);
        candidate.rect = found.second;
        candidate.sourceSize = sourceSize;
        candidate.searchSize = searchImage.size();
        candidate.scale = scale;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// Takes the offset from the centre of the search image, divides it by the scale and applies it to
// the source's centre. With 650 x 650, 325 x 325 and scale 2, (425, 225) gives offsets 50 and -50,
// hence (212, 112). Both steps truncate, so a point can land a pixel off.
cv::Point mapToSourcePoint(const PlateCandidate& c, const cv::Point& p)
{
    const int cx = static_cast<int>((p.x - c.searchSize.width * 0.5) / c.scale);
    const int cy = static_cast<int>((p.y - c.searchSize.height * 0.5) / c.scale);
    return cv::Point(static_cast<int>(c.sourceSize.width * 0.5 + cx),
                     static_cast<int>(c.sourceSize.height * 0.5 + cy));
}

cv::Rect mapToSourceRect(const PlateCandidate& c)
{
    const cv::Rect& r = c.rect;
    const std::vector<cv::Point> corners{mapToSourcePoint(c, cv::Point(r.x, r.y)),
                                         mapToSourcePoint(c, cv::Point(r.x + r.width, r.y)),
                                         mapToSourcePoint(c, cv::Point(r.x + r.width, r.y + r.height)),
                                         mapToSourcePoint(c, cv::Point(r.x, r.y + r.height))};
    // boundingRect counts the pixels at both ends, so corners 100 apart give a width of 101.
    return cv::boundingRect(corners);
}

bool candidatesOverlap(const PlateCandidate& a, const PlateCandidate& b)
{
    const cv::Rect ra = mapToSourceRect(a);
    const cv::Rect rb = mapToSourceRect(b);
    const cv::Rect inter = ra & rb;
    const double interArea = static_cast<double>(inter.width) * inter.height;
    const cv::Rect joint = ra | rb;
    const double jointArea = static_cast<double>(joint.width) * joint.height;
    if (jointArea <= 0)
        return false;
    // The divisor is the smallest rectangle around both boxes, not the area they cover. Two boxes
    // of 100 x 40, one shifted right by 50, give 2000 / 6000, about 0.33, and overlap.
    return interArea / jointArea > 0.1;
}

// A candidate is compared only with the front of each group, its lowest score so far, and may
// enter several groups. It goes in before the first member with a higher score; if there is none
// it is left out, yet opens no group of its own. Scores 5, 3, 4, 6 on one spot leave 3, 4, 5.
std::vector<std::vector<PlateCandidate>> groupPlateCandidates(const std::vector<PlateCandidate>& candidates)
{
    std::vector<std::vector<PlateCandidate>> groups;
    for (const PlateCandidate& c : candidates)
    {
        const double score = markupScore(c.plate.markup);
        bool placed = false;
        const std::size_t existing = groups.size();
        for (std::size_t g = 0; g < existing; ++g)
        {
            auto& group = groups[g];
            if (!candidatesOverlap(c, group.front()))
                continue;
            placed = true;
            const auto worse = std::find_if(group.begin(), group.end(),
                                            [&](const PlateCandidate& member)
                                            { return markupScore(member.plate.markup) > score; });
            if (worse != group.end())
                group.insert(worse, c);
        }
        if (!placed)
            groups.push_back({c});
    }
    return groups;
}

bool readPlateGroups(PlateGraph& graph, const std::vector<std::vector<PlateCandidate>>& groups,
                     std::string& text, cv::Rect& rect)
{
    std::vector<RectPlate> batch;
    // Runs parallel to batch, so readPlateText must keep the order. The pointers stay valid
    // because groups is not changed here.
    std::vector<const PlateCandidate*> owners;
    for (const auto& group : groups)
    {
        const std::size_t take = std::min(group.size(), ReadPerGroup);
        for (std::size_t m = 0; m < take; ++m)
        {
            batch.push_back(group[m].plate);
            owners.push_back(&group[m]);
        }
    }
    readPlateText(graph, batch);
    // Members are in group order, so the first member read exactly belongs to
    // the first group that has a result.
    for (std::size_t i = 0; i < batch.size(); ++i)
    {
        // Only an exact reading is accepted; if there is none, text and rect keep the caller's
        // values.
        if (batch[i].textDistance != 0)
            continue;
        text = batch[i].text;
        rect = mapToSourceRect(*owners[i]);
        return true;
    }
    return false;
}

// An empty image yields no candidates and so no groups; the batch is then empty and no plate can
// be reported.
bool recognizePlate(PlateModels& models, const cv::Mat& image, std::string& text, cv::Rect& rect)
{
    return readPlateGroups(models.graph, groupPlateCandidates(findPlateCandidates(models.cascade, image)),
                           text, rect);
}
} // namespace VexoStreamer

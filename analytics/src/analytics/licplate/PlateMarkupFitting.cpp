/*
 * Turns character contours into the markup of a plate: boxes for the main characters, the plate
 * rectangle, a region box and the region digits. matchPlateMarkup collects contour boxes into
 * competing hypotheses, scores them and hands a copy of the best to fitPlateMarkup. There the
 * boxes are moved to their right slots, the plate is scaled from a fixed template, and the missing
 * characters are estimated and shrunk onto contour points. The region digits come last, because
 * their search area derives from the plate: matchRegionMarkup takes them from contours, and
 * estimateRegionDigits steps in when it finds fewer than two. A contour index of -1 marks a slot
 * without a contour of its own, even after an estimated box has been put there.
 */
#include "analytics/licplate/PlateMarkupFitting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace VexoStreamer
{
namespace
{
// Truncation toward zero and rounding of halves away from zero, as int.
int trunc(double v)
{
    return static_cast<int>(v);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, where trunc gives 2 and -2.
int round(double v)
{
    return static_cast<int>(std::round(v));
}

// Both corners of the box lie inside the window (right and bottom edges
// exclusive).
bool insideWindow(const cv::Rect& c, const cv::Rect& window)
{
    const auto inX = [&](int x) { return window.x <= x && x < window.x + window.width; };
    const auto inY = [&](int y) { return window.y <= y && y < window.y + window.height; };
    // x + width is tested as a point of its own, so a box that ends exactly on the window's edge
    // is refused: in a window from 0 to 100, a box at 90 with width 10 fails.
    return inX(c.x) && inX(c.x + c.width) && inY(c.y) && inY(c.y + c.height);
}

// Limits of the walk that places a new box among the boxes of a hypothesis.
struct BoxLimits
{
    // Relative tolerances as used by similarRatio. Position works the other way round from the
    // rest: a left edge this close to an existing one refuses the box, while bottom, width and
    // height must lie within their limit.
    double position;
    double bottom;
    double width;
    double height;
    // Largest distance of the new left edge from the middle of the filled span, in mean box
    // widths.
    int centreWidths;
};

// The walk shared by the main characters and the region digits: refuses a
// box that does not fit the filled ones, else inserts it in x order (the
// last box falls out) or accepts it without a place when it lies right of
// every slot.
template <std::size_t N>
bool addBox(std::array<cv::Rect, N>& boxes, std::array<int, N>& indices, const cv::Rect& b, int index,
            const BoxLimits& limits)
{
    const int slots = static_cast<int>(N);
    int n = 0;
    int firstX = 0;
    int lastRight = 0;
    int sumW = 0;
    // The filled slots are in x order, so the first one gives the left end of the span and the
    // last one the right end.
    for (int j = 0; j < slots; ++j)
    {
        if (indices[j] == -1)
            continue;
        if (n == 0)
            firstX = boxes[j].x;
        lastRight = boxes[j].x + boxes[j].width;
        sumW += boxes[j].width;
        ++n;
    }
    int pos = 0;
    if (n > 0)
    {
        const int span = lastRight - firstX;
        const int meanW = trunc(static_cast<double>(sumW) / n);
        for (int j = 0; j < slots; ++j)
        {
            if (indices[j] == -1)
                continue;
            const cv::Rect& c = boxes[j];
            // Nearly the same left edge means the place is already taken. The ratio is of absolute
            // x, so the tolerance grows to the right: beside a box at 200, one at 203 is refused
            // (deviation 0.015) and one at 210 is not (0.048).
            if (similarRatio(b.x, c.x, limits.position))
                return false;
            if (!similarRatio(b.y + b.height, c.y + c.height, limits.bottom))
                return false;
            if (!similarRatio(b.width, c.width, limits.width))
                return false;
            if (!similarRatio(b.height, c.height, limits.height))
                return false;
            // With boxes from 100 to 200, a mean width of 20 and a limit of 7, the new left edge
            // may lie at most 140 from 150.
            if (std::abs(b.x - trunc(span * 0.5) - firstX) > limits.centreWidths * meanW)
                return false;
            // The first box to the right fixes the slot and ends the walk, so boxes beyond it are
            // not compared with the new one.
            if (b.x < c.x)
            {
                pos = j;
                break;
            }
            pos = j + 1;
        }
    }
    if (pos == slots)
        return true;
    // Runs from the end down, so that each box is copied before its slot is overwritten.
    for (int k = slots - 1; k > pos; --k)
    {
        boxes[k] = boxes[k - 1];
        indices[k] = indices[k - 1];
    }
    boxes[pos] = b;
    indices[pos] = index;
    return true;
}

// Inserts count empty main slots at slot at: the boxes from there move
// right, those pushed past the last main slot are dropped.
void insertEmptyMainSlots(MarkupPlate& m, int at, int count)
{
    // Downward for the same reason as in addBox. Inserting one slot at 2 moves 4 to 5, 3 to 4 and
    // 2 to 3, then clears 2.
    for (int k = MarkupPlate::MainCount - 1; k >= at; --k)
    {
        const int from = k - count;
        if (from >= at)
        {
            m.boxes[k] = m.boxes[from];
            m.contourIndex[k] = m.contourIndex[from];
        }
        else
        {
            m.boxes[k] = cv::Rect();
            m.contourIndex[k] = -1;
        }
    }
}

// Tells the two character heights of the template apart: 28 against 37 deviates by 0.24 and counts
// as different.
bool sameHeight(const cv::Rect& a, const cv::Rect& b)
{
    return similarRatio(a.height, b.height, 0.1);
}

// Matching packs the boxes without gaps, so a character that gave no contour shows only as a wide
// step between two neighbours. This pass turns such steps into empty slots.
void repairGaps(MarkupPlate& m)
{
    int previous = -1;
    int i = 0;
    while (i < MarkupPlate::MainCount)
    {
        if (!m.filled(i))
        {
            ++i;
            continue;
        }
        if (previous >= 0)
        {
            const cv::Rect& p = m.boxes[previous];
            // The step in widths of the left box, less the slots already between the two. Template
            // boxes at 37 (width 26) and 90 in adjacent slots: 53 / 26 rounds to 2, less 1, so one
            // slot is missing.
            const int k = round(static_cast<double>(m.boxes[i].x - p.x) / p.width) - (i - previous);
            if (k >= 1 && k <= 4)
            {
                insertEmptyMainSlots(m, i, k);
                // The box from slot i now stands at i + k. If that is past the last main slot the
                // box was dropped, and the new i ends the loop before previous is used again.
                previous = i + k;
                i = i + k + 1;
                continue;
            }
        }
        previous = i;
        ++i;
    }
}

// Finds how many characters are missing before the first box by comparing heights: in the template
// slots 0, 4 and 5 are short and slots 1 to 3 tall. It needs the distances between slots to be
// right, so repairGaps must run first.
void repairLeading(MarkupPlate& m)
{
    int j = -1;
    for (int k = 1; k < MarkupPlate::MainCount; ++k)
        if (m.filled(k))
        {
            j = k;
            break;
        }
    if (j < 0)
        return;
    // An empty slot 0 counts as height 0, which makes it Shorter than the next box and leads to no
    // shift.
    const cv::Rect first = m.filled(0) ? m.boxes[0] : cv::Rect();
    const cv::Rect& next = m.boxes[j];
    enum class Height
    {
        Same,
        Shorter,
        Taller
    };
    Height height = Height::Taller;
    if (similarRatio(first.height, next.height, 0.1))
        height = Height::Same;
    else if (first.height < next.height)
        height = Height::Shorter;

    int n = 0;
    switch (j)
    {
    case 1:
        // Two equal boxes are read as tall ones. If the third is missing or equally tall they
        // start at slot 1; if it differs, they are slots 2 and 3 before the short slot 4. A tall
        // box directly before a short one can only be slot 3, hence a shift of 3.
        if (height == Height::Same)
            n = (!m.filled(2) || sameHeight(m.boxes[1], m.boxes[2])) ? 1 : 2;
        else if (height == Height::Taller)
            n = 3;
        break;
    case 2:
        // One slot lies between the two boxes: tall and tall fit slots 1 and 3, tall and short fit
        // 2 and 4.
        n = height == Height::Same ? 1 : height == Height::Taller ? 2 : 0;
        break;
    case 3:
        n = height == Height::Taller ? 1 : 0;
        break;
    default:
        break;
    }
    if (n > 0)
        insertEmptyMainSlots(m, 0, n);
}

// The result of a trial fit. The box is filled in even when it is not taken, so callers must look
// at taken first.
struct Refined
{
    cv::Rect box;
    bool taken = false;
};

// Fits a copy of the estimate to the contours; the copy is taken when it
// still has the size of a region digit.
Refined refine(const PlateContours& contours, cv::Size size, const cv::Rect& estimate, const cv::Rect& region)
{
    Refined r{estimate, false};
    fitBoxToContours(contours, size, r.box);
    // If no contour points lie in the estimate, the box is still the estimate and is judged by its
    // own size. For a region of 80 x 40 the box must be at least 24 high and at most 32 wide.
    r.taken = r.box.height >= 0.6 * region.height && r.box.width <= 0.4 * region.width;
    return r;
}

// Falls back to the unfitted estimate, so boxes 6 and 7 get a value in every case and the next
// digit can be placed from their right edge.
cv::Rect refinedOrKept(const PlateContours& contours, cv::Size size, const cv::Rect& estimate,
                       const cv::Rect& region)
{
    const Refined r = refine(contours, size, estimate, region);
    return r.taken ? r.box : estimate;
}

// Boxes 6 to 8 when the region digits could not be matched: one found digit
// tells where the others stand, else they are spread over the region box.
void estimateRegionDigits(MarkupPlate& m, cv::Size size, const PlateContours& contours)
{
    const cv::Rect r = m.boxes[MarkupPlate::RegionBox];
    const cv::Rect search(r.x + round(0.05 * r.width), r.y - trunc(0.025 * r.height), trunc(1.05 * r.width),
                          trunc(1.05 * r.height));
    int found = -1;
    cv::Rect foundBox;
    for (std::size_t i = 0; i < contours.size(); ++i)
    {
        if (contours[i].empty())
            continue;
        const cv::Rect c = cv::boundingRect(contours[i]);
        if (insideWindow(c, search) && c.width > 0.25 * r.width && c.height > 0.6 * r.height &&
            c.height < r.height)
        {
            // The first contour of digit size in contour order is taken, which need not be the
            // leftmost.
            found = static_cast<int>(i);
            foundBox = c;
            break;
        }
    }

    cv::Rect& b6 = m.boxes[6];
    cv::Rect& b7 = m.boxes[7];
    cv::Rect& b8 = m.boxes[8];
    // Unlike boxes 6 and 7, box 8 stays as it was when the fitted candidate has not the size of a
    // digit.
    const auto setThirdFromCandidate = [&](const cv::Rect& candidate)
    {
        const Refined refined = refine(contours, size, candidate, r);
        if (refined.taken)
            b8 = refined.box;
    };

    if (found >= 0)
    {
        const int x6 = foundBox.x;
        const int w6 = foundBox.width;
        // The free space left of the found digit tells which one it is. With the region at 180 and
        // a width of 20, a digit at 222 leaves room for two others and is the third, one at 201 is
        // the second, and one at 182 the first.
        if (x6 - 2 * w6 > r.x || similarRatio(x6 - r.x, 2.0 * w6, 0.2))
        {
            b8 = foundBox;
            m.contourIndex[8] = found;
            b6 = refinedOrKept(contours, size, cv::Rect(r.x, r.y, trunc((b8.x - r.x) * 0.5), r.height), r);
            // Starts at the right edge of box 6 after its fit, so box 6 has to be settled first;
            // the width fills the rest up to box 8.
            b7 = refinedOrKept(contours, size,
                               cv::Rect(b6.x + b6.width, r.y, b8.x - b6.x - b6.width, r.height), r);
        }
        else if (x6 - w6 > r.x || similarRatio(x6 - r.x, w6, 0.35))
        {
            b7 = foundBox;
            m.contourIndex[7] = found;
            b6 = refinedOrKept(contours, size, cv::Rect(r.x, r.y, b7.x - r.x, r.height), r);
            setThirdFromCandidate(cv::Rect(b7.x + b7.width, r.y, trunc(1.1 * b7.width), r.height));
        }
        else
        {
            b6 = foundBox;
            m.contourIndex[6] = found;
            b7 = refinedOrKept(contours, size,
                               cv::Rect(b6.x + b6.width, r.y, trunc(1.1 * b6.width), r.height), r);
            setThirdFromCandidate(cv::Rect(b7.x + b7.width, r.y, trunc(1.1 * b7.width), r.height));
        }
        return;
    }
    // No digit to go by, so the width comes from the space up to the plate's right edge: for a
    // plate 229 wide at x = 0 the region starts at 175, and 0.425 * 54 gives 23.
    const int w = round(0.425 * (m.plate.x + m.plate.width - r.x));
    b6 = refinedOrKept(contours, size, cv::Rect(r.x, r.y, w, r.height), r);
    b7 = refinedOrKept(contours, size, cv::Rect(b6.x + b6.width, r.y, w, r.height), r);
    setThirdFromCandidate(cv::Rect(b7.x + b7.width, r.y, w, r.height));
}

// The raised top and grown height of a region digit estimated beside box.
cv::Rect besideDigit(int x, int width, const cv::Rect& box)
{
    // Grows the neighbour's height by a tenth, about evenly above and below: a box at y = 20 with
    // height 40 gives y = 18 and height 44.
    return cv::Rect(x, box.y - trunc(0.05 * box.height), width, trunc(1.1 * box.height));
}
} // namespace

// Coordinates within a plate of 229 x 44. The main boxes share the bottom edge 41 and differ in
// their tops. The four empty entries stand for the region digits and the region box, which are
// placed from the fitted plate instead.
const PlateMarkupTemplate& plateMarkupTemplate()
{
    static const PlateMarkupTemplate plateTemplate{{cv::Rect(8, 13, 27, 28), cv::Rect(37, 4, 26, 37),
                                                    cv::Rect(63, 4, 27, 37), cv::Rect(90, 4, 26, 37),
                                                    cv::Rect(116, 13, 27, 28), cv::Rect(143, 13, 26, 28),
                                                    cv::Rect(), cv::Rect(), cv::Rect(), cv::Rect()},
                                                   cv::Rect(0, 0, 229, 44)};
    return plateTemplate;
}

bool initPlateMarkup()
{
    return true;
}

// Symmetric in the direction of the ratio: 0.8 and 1.25 both deviate by 0.2, so callers may pass
// the two sizes in either order.
double ratioDeviation(double r)
{
    return r < 1 ? 1 - r : 1 - 1 / r;
}

// 0 / 0 would give NaN and fail the comparison, so two zeros are accepted beforehand. A zero
// denominator alone gives an infinite ratio with deviation 1, and values of opposite sign are
// refused.
bool similarRatio(double num, double den, double tolerance)
{
    if (num == 0 && den == 0)
        return true;
    const double r = num / den;
    return r >= 0 && ratioDeviation(r) <= tolerance;
}

// Lower is better. Without a plate rectangle, as for the hypotheses in matchPlateMarkup, the score
// is just 5 for each empty main slot, so four filled slots out of six give 10. With one, the
// distance of each filled box from its template box is added.
double markupScore(const MarkupPlate& m)
{
    const PlateMarkupTemplate& t = plateMarkupTemplate();
    const bool hasPlate = m.plate.width * m.plate.height != 0;
    double sx = 0;
    double sy = 0;
    if (hasPlate)
    {
        sx = static_cast<double>(t.plate.width) / m.plate.width;
        sy = static_cast<double>(t.plate.height) / m.plate.height;
    }
    int empty = 0;
    double sum = 0;
    for (int k = 0; k < MarkupPlate::MainCount; ++k)
    {
        if (!m.filled(k))
        {
            ++empty;
            continue;
        }
        if (!hasPlate)
            continue;
        const cv::Rect& c = m.boxes[k];
        const cv::Rect& tk = t.boxes[k];
        const double aspect = (k == 0 || k == 4 || k == 5) ? 0.7290909090909091 : 0.5736111111111111;
        // Offsets of the box centres are taken in template units, so the size of the plate in the
        // image does not affect the score.
        const double dx = (c.x + c.width / 2.0 - m.plate.x) * sx - (tk.x + tk.width / 2.0);
        const double dy = 1.2 * ((c.y + c.height / 2.0 - m.plate.y) * sy - (tk.y + tk.height / 2.0));
        // Compares the width expected from the box's height with its actual width, so a box in the
        // right place but of the wrong shape still costs something.
        const double da = 1.2 * (c.height * aspect * sy - c.width * sx);
        sum += std::sqrt(dx * dx + dy * dy + da * da);
    }
    // Counting slots alone would give an empty hypothesis a modest score; 1000 keeps it behind
    // real ones.
    if (empty == MarkupPlate::MainCount)
        return 1000;
    return 5.0 * empty + sum;
}

// addBox shifts whole arrays, so it gets copies of the main slots alone; otherwise boxes pushed
// out of the last main slot would run into the region digits.
bool addCharacterBox(MarkupPlate& m, const cv::Rect& box, int index)
{
    std::array<cv::Rect, MarkupPlate::MainCount> boxes;
    std::array<int, MarkupPlate::MainCount> indices;
    std::copy_n(m.boxes.begin(), MarkupPlate::MainCount, boxes.begin());
    std::copy_n(m.contourIndex.begin(), MarkupPlate::MainCount, indices.begin());
    // The wide height tolerance of 0.5 lets short and tall characters stand in one hypothesis,
    // while their bottom edges must agree within 0.1.
    if (!addBox(boxes, indices, box, index, BoxLimits{0.02, 0.1, 0.25, 0.5, 7}))
        return false;
    std::copy(boxes.begin(), boxes.end(), m.boxes.begin());
    std::copy(indices.begin(), indices.end(), m.contourIndex.begin());
    return true;
}

// Widths may differ more than heights here: 12 beside 20 deviates by 0.4 and passes, while heights
// of 28 and 40 deviate by 0.3 and fail.
bool addRegionBox(MarkupRegion& r, const cv::Rect& box, int index)
{
    return addBox(r.boxes, r.contourIndex, box, index, BoxLimits{0.02, 0.1, 0.45, 0.25, 4});
}

bool matchPlateMarkup(cv::Size size, const PlateContours& contours, MarkupPlate& out)
{
    std::vector<MarkupPlate> hypotheses;
    for (std::size_t i = 0; i < contours.size(); ++i)
    {
        if (contours[i].empty())
            continue;
        const cv::Rect b = cv::boundingRect(contours[i]);
        // In an image of 200 x 50 a character is higher than 5 and lower than 47.5, wider than 2
        // and narrower than 40.
        if (!(b.height > 0.1 * size.height && b.height < 0.95 * size.height && b.width > 0.01 * size.width &&
              b.width < 0.2 * size.width))
            continue;
        // Each contour of character size opens a hypothesis of its own and is also offered to the
        // earlier ones. A stray contour thus cannot spoil the whole search, since a later
        // hypothesis starts without it. A refusal just leaves that hypothesis as it was.
        hypotheses.emplace_back();
        for (MarkupPlate& h : hypotheses)
            addCharacterBox(h, b, static_cast<int>(i));
    }
    if (hypotheses.empty())
        return false;
    std::size_t best = 0;
    double bestScore = markupScore(hypotheses[0]);
    for (std::size_t i = 1; i < hypotheses.size(); ++i)
    {
        const double score = markupScore(hypotheses[i]);
        if (score < bestScore)
        {
            bestScore = score;
            best = i;
        }
    }
    if (bestScore > 38)
        return false;
    // Fitting changes its argument even when it fails, so it works on a copy and out stays
    // untouched until success.
    MarkupPlate fitted = hypotheses[best];
    if (!fitPlateMarkup(fitted, size, contours))
        return false;
    out = fitted;
    return true;
}

// Expects at least one filled main slot and changes m even when it returns false. Region digits do
// not decide the result: once the plate lies inside the image, the fit succeeds.
bool fitPlateMarkup(MarkupPlate& m, cv::Size size, const PlateContours& contours)
{
    const PlateMarkupTemplate& t = plateMarkupTemplate();
    repairGaps(m);
    repairLeading(m);

    int first = -1;
    int last = -1;
    int digit = -1;
    for (int k = 0; k < MarkupPlate::MainCount; ++k)
    {
        if (!m.filled(k))
            continue;
        if (first < 0)
            first = k;
        last = k;
        if (k >= 1 && k <= 3)
            digit = k;
    }
    if (first < 0)
        return false;

    auto& b = m.boxes;
    // The same stretch is measured in the image and in the template. With slots 0 to 5 filled the
    // template span is 169 - 8 = 161; a measured 322 gives sx = 2 and a plate 458 wide.
    const int spanW = b[last].x + b[last].width - b[first].x;
    const int tSpanW = t.boxes[last].x + t.boxes[last].width - t.boxes[first].x;
    int top, spanH, tTop, tSpanH;
    // A single tall character gives the vertical scale directly. Without one, the top of the first
    // box and the bottom of the last are used.
    if (digit >= 0)
    {
        top = b[digit].y;
        spanH = b[digit].height;
        tTop = t.boxes[digit].y;
        tSpanH = t.boxes[digit].height;
    }
    else
    {
        top = b[first].y;
        spanH = b[last].y + b[last].height - b[first].y;
        tTop = t.boxes[first].y;
        tSpanH = t.boxes[last].y + t.boxes[last].height - t.boxes[first].y;
    }
    const double sx = static_cast<double>(spanW) / tSpanW;
    const double sy = static_cast<double>(spanH) / tSpanH;

    cv::Rect& plate = m.plate;
    // Lines up the middles of the two spans. With sx = 2 and the first box at x = 40: 40 + 161 -
    // (8 + 80.5) * 2 = 24, which is the template's left margin of 8, doubled, before the box.
    plate.x = trunc(b[first].x + spanW * 0.5 - (t.boxes[first].x + tSpanW * 0.5 - t.plate.x) * sx);
    plate.y = trunc(top + spanH * 0.5 - (tTop + tSpanH * 0.5 - t.plate.y) * sy);
    plate.width = trunc(t.plate.width * sx);
    plate.height = trunc(t.plate.height * sy);

    // Starts at 76.5% of the plate's width and is 31% wide, so it reaches past the plate's right
    // edge. A plate 458 wide at 24 gives x = 374 and width 141.
    b[MarkupPlate::RegionBox] = cv::Rect(plate.x + trunc(0.765 * plate.width), trunc(0.975 * plate.y),
                                         trunc(0.31 * plate.width), trunc(0.825 * plate.height));

    // The comparison with 0 is strict, so a plate that touches the left or top border of the image
    // is refused, while touching the right or bottom border is allowed.
    if (!(plate.x > 0 && plate.y > 0 && plate.width > 0 && plate.height > 0 &&
          plate.x + plate.width <= size.width && plate.y + plate.height <= size.height))
        return false;

    // Runs from left to right, because an estimated box serves as the left neighbour of the next
    // empty slot.
    for (int k = 0; k < MarkupPlate::MainCount; ++k)
    {
        if (m.filled(k))
            continue;
        int x;
        if (k > 0 && b[k - 1].width != 0)
        {
            x = b[k - 1].x + b[k - 1].width;
        }
        else
        {
            int l = k - 1;
            while (l >= 0 && b[l].width == 0)
                --l;
            // Without a direct neighbour, the template distance from the nearest box on the left
            // is used, or else the distance from the plate's edge, shortened by a fifth: slot 0
            // with sx = 2 and the plate at 24 gives 13 + 24 = 37.
            if (l >= 0)
                x = round((t.boxes[k].x - t.boxes[l].x) * sx) + b[l].x;
            else
                x = round((t.boxes[k].x - t.plate.x) * sx * 0.8) + plate.x;
        }
        int width;
        if (k < MarkupPlate::MainCount - 1 && b[k + 1].width != 0)
            width = b[k + 1].x - x;
        else
            width = round(t.boxes[k].width * sx * 1.1);
        // Slot 1 supplies the height for all estimates, so a short character is enclosed too and
        // the fit below can shrink the box. With sy = 2 the height is 74, grown to 81 around the
        // same middle.
        const int y0 = round((t.boxes[1].y - t.plate.y) * sy) + plate.y;
        const int h0 = round(t.boxes[1].height * sy);
        b[k] = cv::Rect(x, round(y0 + h0 * 0.5 - h0 * 1.1 * 0.5), width, round(h0 * 1.1));
    }
    // A separate pass, since fitting moves the edges from which the neighbouring estimates were
    // derived. Filled slots are skipped; they already have the bounds of their contour.
    for (int k = 0; k < MarkupPlate::MainCount; ++k)
        if (!m.filled(k))
            fitBoxToContours(contours, size, b[k]);

    MarkupRegion region;
    if (matchRegionMarkup(size, b[MarkupPlate::RegionBox], contours, region))
    {
        for (int k = 0; k < MarkupRegion::BoxCount; ++k)
        {
            b[MarkupPlate::FirstRegionDigit + k] = region.boxes[k];
            m.contourIndex[MarkupPlate::FirstRegionDigit + k] = region.contourIndex[k];
        }
    }
    else
    {
        estimateRegionDigits(m, size, contours);
    }
    return true;
}

// Shrinks the box to the contour points inside it and returns the new area. It returns 0 and
// leaves the box alone when the box is too small, which includes negative sizes, or when the
// points span no area.
int fitBoxToContours(const PlateContours& contours, cv::Size size, cv::Rect& box)
{
    if (!(box.height > 0.1 * size.height && box.width > 0.01 * size.width))
        return 0;
    cv::Rect acc;
    for (const PlateContour& contour : contours)
    {
        int minX = std::numeric_limits<int>::max();
        int minY = std::numeric_limits<int>::max();
        int maxX = std::numeric_limits<int>::min();
        int maxY = std::numeric_limits<int>::min();
        bool any = false;
        for (const cv::Point& p : contour)
        {
            // Points are tested one by one, so a contour that runs out of the box still counts
            // with its inner part.
            if (p.x < box.x || p.x >= box.x + box.width || p.y < box.y || p.y >= box.y + box.height)
                continue;
            any = true;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        if (!any)
            continue;
        // The size is the plain difference, one less than cv::boundingRect gives: points from x =
        // 10 to 29 make a width of 19. A single point or a straight upright line therefore has no
        // area and cannot widen a box already found.
        const cv::Rect extent(minX, minY, maxX - minX, maxY - minY);
        if (acc.width <= 0 || acc.height <= 0)
        {
            acc = extent;
        }
        else if (extent.width > 0 && extent.height > 0)
        {
            const int left = std::min(acc.x, extent.x);
            const int topY = std::min(acc.y, extent.y);
            const int right = std::max(acc.x + acc.width, extent.x + extent.width);
            const int bottom = std::max(acc.y + acc.height, extent.y + extent.height);
            acc = cv::Rect(left, topY, right - left, bottom - topY);
        }
    }
    const int area = acc.width * acc.height;
    if (area != 0)
        box = acc;
    return area;
}

bool matchRegionMarkup(cv::Size size, const cv::Rect& regionBox, const PlateContours& contours,
                       MarkupRegion& out)
{
    (void)size;
    const cv::Rect& r = regionBox;
    // Much larger than the region box, since that is a rough estimate: 80 x 40 gives a window of
    // 144 x 72 that starts 4 to the right and 16 higher.
    const cv::Rect window(r.x + round(0.05 * r.width), r.y - trunc(0.4 * r.height), trunc(1.8 * r.width),
                          trunc(1.8 * r.height));
    std::vector<MarkupRegion> hypotheses;
    for (std::size_t i = 0; i < contours.size(); ++i)
    {
        if (contours[i].empty())
            continue;
        const cv::Rect c = cv::boundingRect(contours[i]);
        if (!insideWindow(c, window) ||
            !(c.width > 0.15 * r.width && c.height > 0.4 * r.height && c.height < r.height))
            continue;
        hypotheses.emplace_back();
        for (MarkupRegion& h : hypotheses)
            addRegionBox(h, c, static_cast<int>(i));
    }
    int best = -1;
    int bestFilled = 0;
    for (std::size_t i = 0; i < hypotheses.size(); ++i)
    {
        int filled = 0;
        for (int k = 0; k < MarkupRegion::BoxCount; ++k)
            filled += hypotheses[i].filled(k) ? 1 : 0;
        // The strict comparison keeps the earliest hypothesis among equally full ones.
        if (best < 0 || filled > bestFilled)
        {
            best = static_cast<int>(i);
            bestFilled = filled;
        }
    }
    // A lone digit is left to estimateRegionDigits, which the caller runs on false.
    if (best < 0 || bestFilled < 2)
        return false;
    MarkupRegion chosen = hypotheses[best];
    if (!completeRegionMarkup(chosen, regionBox))
        return false;
    out = chosen;
    return true;
}

// Relies on the boxes being packed from slot 0, so a filled slot 2 means that all three were
// found. Digits added here keep the index -1.
bool completeRegionMarkup(MarkupRegion& r, const cv::Rect& regionBox)
{
    auto& b = r.boxes;
    auto& idx = r.contourIndex;
    if (r.filled(2))
        return true;
    if (r.filled(1))
    {
        // Room for another digit left of the first box means the two found are the second and
        // third. With the region at 180, a box at 205 with width 20 qualifies, since 185 > 180.
        // The boxes move from the right, so neither is overwritten.
        if (b[0].x - b[0].width > regionBox.x)
        {
            b[2] = b[1];
            idx[2] = idx[1];
            b[1] = b[0];
            idx[1] = idx[0];
            const int w = trunc(1.1 * b[1].width);
            b[0] = besideDigit(b[1].x - w, w, b[1]);
            idx[0] = -1;
        }
        else if (b[1].x - b[0].width > b[0].x + b[0].width ||
                 similarRatio(b[1].x - b[0].width - b[0].x, b[0].width, 0.35))
        {
            b[2] = b[1];
            idx[2] = idx[1];
            // The missing middle digit takes exactly the gap: boxes at 182 (width 20) and 224 give
            // x = 202 and width 22. A smaller gap of 14 also counts, as 14 / 20 deviates by 0.3,
            // within the limit of 0.35.
            b[1] = besideDigit(b[0].x + b[0].width, b[2].x - b[0].x - b[0].width, b[2]);
            idx[1] = -1;
        }
        else
        {
            b[2] = besideDigit(b[1].x + b[1].width, trunc(1.1 * b[1].width), b[1]);
        }
        return true;
    }
    if (r.filled(0))
    {
        const int x = b[0].x;
        const int w0 = b[0].width;
        // The space to the left decides the slot, by the same limits as in estimateRegionDigits,
        // and the other two digits are set beside it with a tenth more width.
        if (x - 2 * w0 > regionBox.x || similarRatio(x - regionBox.x, 2.0 * w0, 0.2))
        {
            b[2] = b[0];
            idx[2] = idx[0];
            const int w = trunc(1.1 * b[2].width);
            b[1] = besideDigit(b[2].x - w, w, b[2]);
            b[0] = besideDigit(b[1].x - w, w, b[1]);
            idx[0] = idx[1] = -1;
        }
        else if (x - w0 > regionBox.x || similarRatio(x - regionBox.x, w0, 0.35))
        {
            b[1] = b[0];
            idx[1] = idx[0];
            const int w = trunc(1.1 * b[1].width);
            b[0] = besideDigit(b[1].x - w, w, b[1]);
            b[2] = besideDigit(b[1].x + b[1].width, w, b[1]);
            idx[0] = -1;
        }
        else
        {
            const int w = trunc(1.1 * w0);
            b[1] = besideDigit(x + w0, w, b[0]);
            b[2] = besideDigit(b[1].x + b[1].width, w, b[1]);
        }
        return true;
    }
    return false;
}
} // namespace VexoStreamer

// Fitting the plate layout to character boxes: the boxes are the layout
// template's, scaled and shifted, given as rectangular contours, so every
// expected box and plate rectangle follows from the template.
#include "analytics/licplate/PlateMarkupFitting.h"

#include <QtTest>
#include <vector>

using namespace VexoStreamer;

Q_DECLARE_METATYPE(cv::Rect)
Q_DECLARE_METATYPE(cv::Point)
Q_DECLARE_METATYPE(cv::Size)
Q_DECLARE_METATYPE(std::vector<int>)

namespace
{
// The contour of a rectangle: its four corner pixels, so that its bounding
// rectangle is the rectangle itself.
PlateContour boxContour(const cv::Rect& r)
{
    return {cv::Point(r.x, r.y), cv::Point(r.x + r.width - 1, r.y),
            cv::Point(r.x + r.width - 1, r.y + r.height - 1), cv::Point(r.x, r.y + r.height - 1)};
}

cv::Rect scaled(const cv::Rect& t, int scale, cv::Point offset)
{
    return cv::Rect(offset.x + t.x * scale, offset.y + t.y * scale, t.width * scale, t.height * scale);
}

// Scale 2 at (20, 10): the plate is (20, 10, 458, 88) and its region box
// (370, 9, 141, 72); three region digits 30 x 50 fit inside.
constexpr int Scale = 2;
const cv::Point Offset(20, 10);
const cv::Rect FittedPlate(20, 10, 458, 88);
const std::vector<cv::Rect> RegionDigits{cv::Rect(385, 20, 30, 50), cv::Rect(420, 20, 30, 50),
                                         cv::Rect(455, 20, 30, 50)};

PlateContours layoutContours(const std::vector<int>& mainSlots, int regionDigits, cv::Point offset = Offset)
{
    PlateContours contours;
    for (int slot : mainSlots)
        contours.push_back(boxContour(scaled(plateMarkupTemplate().boxes[slot], Scale, offset)));
    for (int i = 0; i < regionDigits; ++i)
        contours.push_back(boxContour(RegionDigits[i] + (offset - Offset)));
    return contours;
}

std::vector<int> contourIndices(const MarkupPlate& m)
{
    return std::vector<int>(m.contourIndex.begin(), m.contourIndex.end());
}

MarkupPlate templateLayout(int scale, cv::Point offset)
{
    MarkupPlate m;
    for (int k = 0; k < MarkupPlate::MainCount; ++k)
    {
        m.boxes[k] = scaled(plateMarkupTemplate().boxes[k], scale, offset);
        m.contourIndex[k] = k;
    }
    m.plate = scaled(plateMarkupTemplate().plate, scale, offset);
    return m;
}
} // namespace

class PlateMarkupTest : public QObject
{
    Q_OBJECT
private slots:
    void similarRatios_data();
    void similarRatios();
    void addCharacterBoxRules_data();
    void addCharacterBoxRules();
    void fitsScaledTemplate_data();
    void fitsScaledTemplate();
    void gapRepairRoundsTheDistance_data();
    void gapRepairRoundsTheDistance();
    void regionDigitsWhenNoneIsFound();
    void scores();
};

void PlateMarkupTest::similarRatios_data()
{
    QTest::addColumn<double>("num");
    QTest::addColumn<double>("den");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<bool>("similar");
    QTest::newRow("equal") << 10.0 << 10.0 << 0.0 << true;
    QTest::newRow("below, at the limit") << 9.0 << 10.0 << 0.1 << true;
    QTest::newRow("above, by the inverse") << 10.0 << 9.5 << 0.1 << true;
    QTest::newRow("above, past the limit") << 10.0 << 8.9 << 0.1 << false;
    QTest::newRow("both zero: same place") << 0.0 << 0.0 << 0.02 << true;
    QTest::newRow("zero against a place") << 0.0 << 5.0 << 0.02 << false;
    QTest::newRow("a place against zero") << 5.0 << 0.0 << 0.02 << false;
    QTest::newRow("negative") << -5.0 << 5.0 << 3.0 << false;
}

void PlateMarkupTest::similarRatios()
{
    QFETCH(double, num);
    QFETCH(double, den);
    QFETCH(double, tolerance);
    QFETCH(bool, similar);
    QCOMPARE(similarRatio(num, den, tolerance), similar);
}

void PlateMarkupTest::addCharacterBoxRules_data()
{
    // The hypothesis holds the digits of slots 1 and 2 of the template at
    // scale 1 (x 37 and 63, 26/27 x 37, bottom 41); the new box is offered.
    QTest::addColumn<cv::Rect>("first");
    QTest::addColumn<cv::Rect>("box");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<std::vector<int>>("order");
    const cv::Rect d1(37, 4, 26, 37);
    QTest::newRow("right of both") << d1 << cv::Rect(90, 4, 26, 37) << true << std::vector<int>{0, 1, 9};
    QTest::newRow("left of both") << d1 << cv::Rect(11, 4, 26, 37) << true << std::vector<int>{9, 0, 1};
    QTest::newRow("same place as one")
        << d1 << cv::Rect(63, 5, 27, 36) << false << std::vector<int>{0, 1, -1};
    QTest::newRow("bottom edge 20 % lower")
        << d1 << cv::Rect(90, 12, 26, 37) << false << std::vector<int>{0, 1, -1};
    QTest::newRow("half as wide") << d1 << cv::Rect(90, 4, 13, 37) << false << std::vector<int>{0, 1, -1};
    QTest::newRow("three times as tall")
        << d1 << cv::Rect(90, -70, 26, 111) << false << std::vector<int>{0, 1, -1};
    QTest::newRow("far from the row")
        << d1 << cv::Rect(300, 4, 26, 37) << false << std::vector<int>{0, 1, -1};
    // Boxes at x = 0: a second box there is the same place.
    QTest::newRow("both at x = 0") << cv::Rect(0, 4, 26, 37) << cv::Rect(0, 6, 26, 35) << false
                                   << std::vector<int>{0, 1, -1};
    QTest::newRow("right of a box at x = 0")
        << cv::Rect(0, 4, 26, 37) << cv::Rect(90, 4, 26, 37) << true << std::vector<int>{0, 1, 9};
}

void PlateMarkupTest::addCharacterBoxRules()
{
    QFETCH(cv::Rect, first);
    QFETCH(cv::Rect, box);
    QFETCH(bool, accepted);
    QFETCH(std::vector<int>, order);
    MarkupPlate m;
    QVERIFY(addCharacterBox(m, first, 0));
    QVERIFY(addCharacterBox(m, cv::Rect(63, 4, 27, 37), 1));
    QCOMPARE(addCharacterBox(m, box, 9), accepted);
    QCOMPARE(std::vector<int>(m.contourIndex.begin(), m.contourIndex.begin() + 3), order);

    // A full row takes a box right of the last one without a place for it.
    MarkupPlate full = templateLayout(1, cv::Point(0, 0));
    const MarkupPlate before = full;
    QVERIFY(addCharacterBox(full, cv::Rect(170, 13, 26, 28), 7));
    QCOMPARE(contourIndices(full), contourIndices(before));
}

void PlateMarkupTest::fitsScaledTemplate_data()
{
    QTest::addColumn<std::vector<int>>("mainSlots");
    QTest::addColumn<int>("regionDigits");
    QTest::addColumn<cv::Point>("offset");
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<bool>("fits");
    // PlateContour indices of the ten slots after the fit (-1: estimated).
    QTest::addColumn<std::vector<int>>("indices");

    const cv::Size size(520, 110);
    QTest::newRow("complete plate") << std::vector<int>{0, 1, 2, 3, 4, 5} << 3 << Offset << size << true
                                    << std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
    QTest::newRow("a digit missing: gap repaired")
        << std::vector<int>{0, 1, 3, 4, 5} << 3 << Offset << size << true
        << std::vector<int>{0, 1, -1, 2, 3, 4, 5, 6, 7, -1};
    QTest::newRow("first letter missing: digits moved right")
        << std::vector<int>{1, 2, 3, 4, 5} << 3 << Offset << size << true
        << std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7, -1};
    QTest::newRow("two region digits: third estimated")
        << std::vector<int>{0, 1, 2, 3, 4, 5} << 2 << Offset << size << true
        << std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1, -1};
    QTest::newRow("plate would start at x = 0")
        << std::vector<int>{0, 1, 2, 3, 4, 5} << 3 << cv::Point(0, 10) << size << false << std::vector<int>{};
    QTest::newRow("plate past the right edge") << std::vector<int>{0, 1, 2, 3, 4, 5} << 3 << Offset
                                               << cv::Size(470, 110) << false << std::vector<int>{};
    QTest::newRow("no box of character size")
        << std::vector<int>{} << 0 << Offset << size << false << std::vector<int>{};
}

void PlateMarkupTest::fitsScaledTemplate()
{
    QFETCH(std::vector<int>, mainSlots);
    QFETCH(int, regionDigits);
    QFETCH(cv::Point, offset);
    QFETCH(cv::Size, size);
    QFETCH(bool, fits);
    QFETCH(std::vector<int>, indices);

    const PlateContours contours = layoutContours(mainSlots, regionDigits, offset);
    MarkupPlate out;
    QCOMPARE(matchPlateMarkup(size, contours, out), fits);
    if (!fits)
    {
        QCOMPARE(contourIndices(out), contourIndices(MarkupPlate()));
        return;
    }
    QCOMPARE(contourIndices(out), indices);
    QCOMPARE(out.plate, FittedPlate);
    QCOMPARE(out.boxes[MarkupPlate::RegionBox], cv::Rect(370, 9, 141, 72));
    // Boxes from contours are the contours' rectangles; the estimated main
    // boxes close the row between their neighbours.
    for (int k = 0; k < MarkupPlate::MainCount; ++k)
    {
        const cv::Rect expected = scaled(plateMarkupTemplate().boxes[k], Scale, offset);
        if (out.filled(k))
            QCOMPARE(out.boxes[k], expected);
    }
    if (!out.filled(2))
    {
        QCOMPARE(out.boxes[2].x, out.boxes[1].x + out.boxes[1].width);
        QCOMPARE(out.boxes[2].x + out.boxes[2].width, out.boxes[3].x);
    }
    if (!out.filled(0))
    {
        // Left of the first digit, from the template's position scaled by 0.8.
        QCOMPARE(out.boxes[0].x, FittedPlate.x + qRound(8 * 2 * 0.8));
        QCOMPARE(out.boxes[0].x + out.boxes[0].width, out.boxes[1].x);
    }
    for (int i = 0; i < regionDigits; ++i)
        QCOMPARE(out.boxes[6 + i], RegionDigits[i]);
    if (regionDigits == 2)
        // Right after the second, raised by 5 % and grown by 10 %.
        QCOMPARE(out.boxes[8], cv::Rect(450, 18, 33, 55));
}

void PlateMarkupTest::gapRepairRoundsTheDistance_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("slot");
    // A letter (20 wide) in slot 0 and a digit in slot 2, left edges
    // distance/10 letter widths apart.
    QTest::newRow("2.1 widths: stays") << 21 << 2;
    QTest::newRow("2.4 widths: stays") << 24 << 2;
    QTest::newRow("2.5 widths: one gap") << 25 << 3;
    QTest::newRow("3.0 widths: one gap") << 30 << 3;
    QTest::newRow("4.0 widths: two gaps") << 40 << 4;
}

void PlateMarkupTest::gapRepairRoundsTheDistance()
{
    QFETCH(int, distance);
    QFETCH(int, slot);
    MarkupPlate m;
    m.boxes[0] = cv::Rect(100, 30, 20, 28);
    m.contourIndex[0] = 0;
    m.boxes[2] = cv::Rect(100 + distance * 2, 21, 20, 37);
    m.contourIndex[2] = 1;
    fitPlateMarkup(m, cv::Size(400, 100), PlateContours{});
    QCOMPARE(m.contourIndex[0], 0);
    QCOMPARE(m.contourIndex[slot], 1);
    QCOMPARE(m.boxes[slot].x, 100 + distance * 2);
}

void PlateMarkupTest::regionDigitsWhenNoneIsFound()
{
    // No region digit: boxes 6 and 7 spread over the region box (370, 9,
    // 141, 72) with width round(0.425 * (478 - 370)) = 46; box 8 too, since
    // the estimate has a digit's size.
    const cv::Size size(520, 110);
    MarkupPlate out;
    QVERIFY(matchPlateMarkup(size, layoutContours({0, 1, 2, 3, 4, 5}, 0), out));
    QCOMPARE(out.boxes[6], cv::Rect(370, 9, 46, 72));
    QCOMPARE(out.boxes[7], cv::Rect(416, 9, 46, 72));
    QCOMPARE(out.boxes[8], cv::Rect(462, 9, 46, 72));

    // A small mark where the third would stand shrinks its refined estimate
    // below a digit's height: box 8 stays empty.
    PlateContours withMark = layoutContours({0, 1, 2, 3, 4, 5}, 0);
    withMark.push_back(boxContour(cv::Rect(470, 40, 5, 5)));
    MarkupPlate marked;
    QVERIFY(matchPlateMarkup(size, withMark, marked));
    QCOMPARE(marked.boxes[6], out.boxes[6]);
    QCOMPARE(marked.boxes[7], out.boxes[7]);
    QCOMPARE(marked.boxes[8], cv::Rect());

    // One region digit found in the middle of the region: the second digit.
    PlateContours oneDigit = layoutContours({0, 1, 2, 3, 4, 5}, 0);
    oneDigit.push_back(boxContour(cv::Rect(420, 20, 36, 50)));
    MarkupPlate middle;
    QVERIFY(matchPlateMarkup(size, oneDigit, middle));
    QCOMPARE(middle.boxes[7], cv::Rect(420, 20, 36, 50));
    QCOMPARE(middle.contourIndex[7], 6);
    QCOMPARE(middle.boxes[6], cv::Rect(370, 9, 50, 72));
    QCOMPARE(middle.boxes[8], cv::Rect(456, 9, 39, 72));
}

void PlateMarkupTest::scores()
{
    QCOMPARE(markupScore(MarkupPlate()), 1000.0);
    // Without a plate rectangle only the empty main slots count.
    MarkupPlate partial;
    addCharacterBox(partial, cv::Rect(37, 4, 26, 37), 0);
    addCharacterBox(partial, cv::Rect(63, 4, 27, 37), 1);
    QCOMPARE(markupScore(partial), 20.0);

    // The template's own layout scores the same at any scale and place; a
    // box off its place scores worse.
    const double reference = markupScore(templateLayout(1, cv::Point(0, 0)));
    QVERIFY(qAbs(markupScore(templateLayout(3, cv::Point(17, 5))) - reference) < 1e-9);
    MarkupPlate shifted = templateLayout(2, cv::Point(0, 0));
    shifted.boxes[2].x += 40;
    QVERIFY(markupScore(shifted) > reference + 9);
}

QTEST_APPLESS_MAIN(PlateMarkupTest)
#include "tst_plateMarkup.moc"

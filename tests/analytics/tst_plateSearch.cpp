// Finding and reading plates: the point mapping between searched and given
// image, candidate overlap and grouping, the cascade of opencv-data on drawn
// plates in car-sized pictures, and whole recognitions with generated
// networks.
#include "PlateGraphFile.h"
#include "PlateImages.h"
#include "analytics/licplate/PlateCandidateSearch.h"
#include "analytics/licplate/PlateTextReading.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace VexoStreamer;

// Needed at global scope so that these OpenCV types can be column types in addColumn and be read
// back by QFETCH. QList<QStringList>, used further down, is known to Qt without a declaration.
Q_DECLARE_METATYPE(cv::Point)
Q_DECLARE_METATYPE(cv::Rect)
Q_DECLARE_METATYPE(cv::Size)

namespace
{
// A fixed system path; initTestCase fails when the plate cascade is not there, so the drawn-plate
// tests are not silently skipped.
const std::string CascadeDir = "/usr/share/opencv4/haarcascades";

// Sets the geometry only; the plate member keeps its defaults, which is enough for the mapping
// tests.
PlateCandidate candidate(cv::Size source, cv::Size search, double scale, cv::Rect rect)
{
    PlateCandidate c;
    c.sourceSize = source;
    c.searchSize = search;
    c.scale = scale;
    c.rect = rect;
    return c;
}

// A candidate at scale 1 whose layout has the given number of filled main
// slots (score 5 per empty one) and whose text names it.
PlateCandidate scored(const cv::Rect& rect, int filled, const std::string& name)
{
    PlateCandidate c = candidate(cv::Size(1000, 1000), cv::Size(1000, 1000), 1, rect);
    for (int k = 0; k < filled; ++k)
        c.plate.markup.contourIndex[k] = k;
    c.plate.text = name;
    return c;
}

// The texts in group order, so that one comparison checks both the members and their ranking.
QStringList names(const std::vector<PlateCandidate>& group)
{
    QStringList out;
    for (const auto& c : group)
        out << QString::fromStdString(c.plate.text);
    return out;
}
} // namespace

// Qt Test runs initTestCase first and then the other slots in order of declaration; a slot ending
// in _data supplies the rows for the slot of the same name. The graphs written at the start are
// shared by the later tests through m_dir.
class PlateSearchTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mapToSource_data();
    void mapToSource();
    void overlap_data();
    void overlap();
    void grouping();
    void loadCascade();
    void searchSize_data();
    void searchSize();
    void readsGroupsInOneBatch_data();
    void readsGroupsInOneBatch();
    void recognizesDrawnPlate();
    void nothingFoundLeavesResultsUnchanged();

private:
    // Lives as long as the test object and deletes its folder with it. Each generated graph has a
    // subfolder of its own, because the import takes a folder and the file name is the same for
    // all three.
    QTemporaryDir m_dir;
};

// A failure here keeps the other tests from running, so they may rely on the folder, the cascade
// and the three graphs being present.
void PlateSearchTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QString::fromStdString(CascadeDir + "/" + PlateCascadeFileName)),
             "the plate cascade of opencv-data is missing");
    QString error;
    QVERIFY(QDir(m_dir.path()).mkpath("fixed"));
    QVERIFY(QDir(m_dir.path()).mkpath("short"));
    QVERIFY2(PlateTest::fixedTextGraph(m_dir.filePath("fixed/graph.pb"), "A123BC45", &error),
             qPrintable(error));
    // Seven characters, one digit short of the form in "fixed": a text that is read but must not
    // count as a plate.
    QVERIFY2(PlateTest::fixedTextGraph(m_dir.filePath("short/graph.pb"), "A12BC45", &error),
             qPrintable(error));
    QVERIFY(QDir(m_dir.path()).mkpath("bands"));
    // Unlike the two fixed graphs, this one reads a text that depends on the plate image, so the
    // members of one batch can give different texts.
    QVERIFY2(PlateTest::bandCodedGraph(m_dir.filePath("bands/graph.pb"), &error), qPrintable(error));
}

void PlateSearchTest::mapToSource_data()
{
    QTest::addColumn<cv::Size>("source");
    QTest::addColumn<cv::Size>("search");
    QTest::addColumn<double>("scale");
    QTest::addColumn<cv::Point>("point");
    QTest::addColumn<cv::Point>("mapped");
    const cv::Size small(100, 100), enlarged(650, 650);
    QTest::newRow("centre") << small << enlarged << 6.5 << cv::Point(325, 325) << cv::Point(50, 50);
    QTest::newRow("origin") << small << enlarged << 6.5 << cv::Point(0, 0) << cv::Point(0, 0);
    // One past the last pixel maps to one past the last pixel: (650 - 325) / 6.5 = 50, plus the
    // source centre 50 gives 100. The right and bottom edges of a rectangle rely on this.
    QTest::newRow("far corner") << small << enlarged << 6.5 << cv::Point(650, 650) << cv::Point(100, 100);
    // Offsets from the centre are truncated toward zero on both sides.
    QTest::newRow("left of centre") << small << enlarged << 6.5 << cv::Point(14, 331) << cv::Point(3, 50);
    // 636 - 325 = 311, and 311 / 6.5 = 47.8 becomes 47, giving x = 97. For y, -6 / 6.5 becomes 0,
    // giving 50; rounding down would give 49.
    QTest::newRow("right of centre") << small << enlarged << 6.5 << cv::Point(636, 319) << cv::Point(97, 50);
    QTest::newRow("own size") << cv::Size(800, 600) << cv::Size(800, 600) << 1.0 << cv::Point(17, 5)
                              << cv::Point(17, 5);
}

void PlateSearchTest::mapToSource()
{
    QFETCH(cv::Size, source);
    QFETCH(cv::Size, search);
    QFETCH(double, scale);
    QFETCH(cv::Point, point);
    QFETCH(cv::Point, mapped);
    QCOMPARE(mapToSourcePoint(candidate(source, search, scale, cv::Rect()), point), mapped);
}

void PlateSearchTest::overlap_data()
{
    QTest::addColumn<cv::Rect>("other");
    QTest::addColumn<bool>("overlaps");
    // Against (0, 0, 100, 100) at scale 1: mapped corners give 101 x 101.
    QTest::newRow("same") << cv::Rect(0, 0, 100, 100) << true;
    QTest::newRow("apart") << cv::Rect(200, 0, 100, 100) << false;
    // The extra pixel of the mapped corners makes the boxes share a strip of 1 x 101, so a mere
    // non-empty intersection must not count as overlap.
    QTest::newRow("touching") << cv::Rect(100, 0, 100, 100) << false;
    // The shared strip is 11 x 101 = 1111 pixels, 5.8 % of the union of 19291, although it is
    // nearly 11 % of either box alone.
    QTest::newRow("a twentieth shared") << cv::Rect(90, 0, 100, 100) << false;
    // Here 21 x 101 = 2121 pixels are shared, 11.6 % of the union of 18281.
    QTest::newRow("over a tenth shared") << cv::Rect(80, 0, 100, 100) << true;
    QTest::newRow("inside") << cv::Rect(10, 10, 50, 50) << true;
}

void PlateSearchTest::overlap()
{
    QFETCH(cv::Rect, other);
    QFETCH(bool, overlaps);
    const PlateCandidate a = scored(cv::Rect(0, 0, 100, 100), 1, "a");
    const PlateCandidate b = scored(other, 1, "b");
    QCOMPARE(candidatesOverlap(a, b), overlaps);
    // The result must not depend on the order of the arguments, since grouping may compare a pair
    // either way round.
    QCOMPARE(candidatesOverlap(b, a), overlaps);
}

void PlateSearchTest::grouping()
{
    // The same place found in a searched image 6.5 times the source.
    const PlateCandidate enlarged =
        candidate(cv::Size(1000, 1000), cv::Size(6500, 6500), 6.5, cv::Rect(2600, 2600, 130, 130));
    // The corner 2600 maps to (2600 - 3250) / 6.5 + 500 = 400 and 2730 maps to 420, so both
    // candidates cover the same source pixels. Comparing the unmapped rectangles would find them
    // apart.
    QVERIFY(candidatesOverlap(enlarged, scored(cv::Rect(400, 400, 20, 20), 1, "")));

    // c1 overlaps c0 and scores better: it goes first. c2 overlaps but
    // scores no better than any member: dropped. c3 is elsewhere: a group of
    // its own. c4 spans both groups and scores best: first in both.
    const std::vector<PlateCandidate> candidates{
        scored(cv::Rect(0, 0, 100, 100), 3, "c0"), scored(cv::Rect(5, 0, 100, 100), 4, "c1"),
        scored(cv::Rect(0, 5, 100, 100), 1, "c2"), scored(cv::Rect(150, 0, 100, 100), 2, "c3"),
        scored(cv::Rect(50, 0, 150, 100), 5, "c4")};
    // A lower score is better. From c0 to c4 the scores are 15, 10, 25, 20 and 5, so c2 loses to
    // both c1 and c0, while c4 beats every member of either group.
    const auto groups = groupPlateCandidates(candidates);
    // QCOMPARE leaves the function on a mismatch, so the indexing below stays in range.
    QCOMPARE(int(groups.size()), 2);
    QCOMPARE(names(groups[0]), QStringList({"c4", "c1", "c0"}));
    QCOMPARE(names(groups[1]), QStringList({"c4", "c3"}));
}

void PlateSearchTest::loadCascade()
{
    cv::CascadeClassifier cascade;
    QVERIFY(!loadPlateCascade(cascade, m_dir.filePath("none").toStdString()));
    // A file that opens but is no cascade does not count as loaded.
    QVERIFY(QDir(m_dir.path()).mkpath("broken"));
    QFile broken(m_dir.filePath("broken/") + PlateCascadeFileName);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<?xml version=\"1.0\"?>\n<opencv_storage></opencv_storage>\n");
    // Closing flushes the text to disk before the loader opens the file by its path.
    broken.close();
    QVERIFY(!loadPlateCascade(cascade, m_dir.filePath("broken").toStdString()));
    QVERIFY(cascade.empty());
    // The same object is used after two failed loads: a failure must not prevent a later load.
    QVERIFY(loadPlateCascade(cascade, CascadeDir));
    QVERIFY(!cascade.empty());
    // An empty folder means the current directory.
    const QString old = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(CascadeDir));
    cv::CascadeClassifier here;
    const bool loaded = loadPlateCascade(here, "");
    // The current directory belongs to the whole process. It is restored before the check, because
    // a failing QVERIFY returns at once and would leave the later tests in the cascade folder.
    QDir::setCurrent(old);
    QVERIFY(loaded);
}

void PlateSearchTest::searchSize_data()
{
    QTest::addColumn<double>("plateScale");
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<cv::Size>("searched");
    QTest::newRow("100 x 100: enlarged to 650 x 650") << 0.4 << cv::Size(100, 100) << cv::Size(650, 650);
    // The area 172800 is below 422500, so the scale is sqrt(422500 / 172800) = 1.5637; 750.6 x
    // 562.9 is truncated to 750 x 562.
    QTest::newRow("480 x 360: enlarged") << 1.0 << cv::Size(480, 360) << cv::Size(750, 562);
    // Exactly 422500 pixels, the limit itself: no enlargement. The larger picture in the next row
    // is not shrunk either.
    QTest::newRow("650 x 650: own size") << 1.0 << cv::Size(650, 650) << cv::Size(650, 650);
    QTest::newRow("800 x 600: own size") << 1.0 << cv::Size(800, 600) << cv::Size(800, 600);
}

void PlateSearchTest::searchSize()
{
    QFETCH(double, plateScale);
    QFETCH(cv::Size, size);
    QFETCH(cv::Size, searched);
    cv::CascadeClassifier cascade;
    QVERIFY(loadPlateCascade(cascade, CascadeDir));
    cv::Rect where;
    const cv::Mat car = PlateTest::drawCar(PlateTest::drawPlate(plateScale, "A123BC45"), size, 20, &where);
    const auto candidates = findPlateCandidates(cascade, car);
    // Exactly one candidate is expected, which also guards the call of front() below.
    QCOMPARE(int(candidates.size()), 1);
    const PlateCandidate& c = candidates.front();
    QCOMPARE(c.sourceSize, size);
    QCOMPARE(c.searchSize, searched);
    QCOMPARE(c.scale, searched == size ? 1.0 : std::sqrt(422500.0 / size.area()));
    // The candidate maps back around the drawn plate, and its located plate
    // has a plate rectangle inside the crop.
    const cv::Rect mapped = mapToSourceRect(c);
    QVERIFY((mapped & where).area() > 0.8 * where.area());
    // Checked before the containment test, which an empty rectangle would pass as well.
    QVERIFY(c.plate.markup.plate.area() > 0);
    QVERIFY((c.plate.markup.plate & cv::Rect(cv::Point(), c.plate.image.size())) == c.plate.markup.plate);
}

void PlateSearchTest::readsGroupsInOneBatch_data()
{
    // Each group lists the texts its members read (band-coded plates); the
    // result is the text read and the group and member it came from.
    QTest::addColumn<QList<QStringList>>("groups");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("member");
    QTest::newRow("a fourth member is not read")
        << QList<QStringList>{{"A12BC45", "", "A123BC4", "A123BC45"}} << "" << -1 << -1;
    // Both texts of the first group lack a digit, so the search goes on to the next group, where
    // the first valid member wins over the valid one after it.
    QTest::newRow("a later group with a plate text")
        << QList<QStringList>{{"A12BC45", "E00KM99"}, {"B777XY12", "E000KM99"}} << "B777XY12" << 1 << 0;
    // The order of groups counts before the order of members: the second member of group 0 beats
    // the first of group 1. Three region digits are accepted as well as two.
    QTest::newRow("the first group with a result wins")
        << QList<QStringList>{{"A1", "E000KM999"}, {"B777XY12"}} << "E000KM999" << 0 << 1;
    QTest::newRow("no group") << QList<QStringList>{} << "" << -1 << -1;
}

void PlateSearchTest::readsGroupsInOneBatch()
{
    QFETCH(QList<QStringList>, groups);
    QFETCH(QString, text);
    QFETCH(int, group);
    QFETCH(int, member);
    PlateGraph graph;
    QVERIFY(importPlateGraph(graph, m_dir.filePath("bands").toStdString()));
    std::vector<std::vector<PlateCandidate>> candidates;
    for (int g = 0; g < groups.size(); ++g)
    {
        candidates.emplace_back();
        for (int m = 0; m < groups[g].size(); ++m)
        {
            PlateCandidate c = scored(cv::Rect(100 * g, 20 * m, 50, 10), 6, "");
            // Replaces the whole plate, including the layout and text set by scored(); only the
            // rectangle and the sizes remain from it.
            c.plate = PlateTest::bandCodedPlate(groups[g][m].toStdString());
            candidates.back().push_back(c);
        }
    }
    // Recognisable start values show whether a failed read touches its outputs.
    std::string read = "kept";
    cv::Rect rect(1, 2, 3, 4);
    QCOMPARE(readPlateGroups(graph, candidates, read, rect), group >= 0);
    if (group < 0)
    {
        QCOMPARE(read, std::string("kept"));
        QCOMPARE(rect, cv::Rect(1, 2, 3, 4));
        return;
    }
    QCOMPARE(QString::fromStdString(read), text);
    // The member's rectangle, mapped through its four corners.
    QCOMPARE(rect, cv::Rect(100 * group, 20 * member, 51, 11));
}

void PlateSearchTest::recognizesDrawnPlate()
{
    PlateModels models;
    QVERIFY(loadPlateCascade(models.cascade, CascadeDir));
    QVERIFY(importPlateGraph(models.graph, m_dir.filePath("fixed").toStdString()));
    cv::Rect where;
    const cv::Mat car =
        PlateTest::drawCar(PlateTest::drawPlate(1.0, "A123BC45"), cv::Size(480, 360), 40, &where);
    std::string text;
    cv::Rect rect;
    // The graph gives a fixed text, so this checks the path from search to result and the mapping
    // back from the enlarged picture, not the reading of characters.
    QVERIFY(recognizePlate(models, car, text, rect));
    QCOMPARE(text, std::string("A123BC45"));
    QVERIFY((rect & where).area() > 0.8 * where.area());
    // An upper bound as well, since a far too large rectangle would also cover the drawn plate.
    QVERIFY(rect.area() < 6 * where.area());

    // The same picture read as a text of another form: no result.
    PlateModels other;
    QVERIFY(loadPlateCascade(other.cascade, CascadeDir));
    QVERIFY(importPlateGraph(other.graph, m_dir.filePath("short").toStdString()));
    std::string otherText = "kept";
    cv::Rect otherRect(1, 2, 3, 4);
    QVERIFY(!recognizePlate(other, car, otherText, otherRect));
    QCOMPARE(otherText, std::string("kept"));
    QCOMPARE(otherRect, cv::Rect(1, 2, 3, 4));
}

void PlateSearchTest::nothingFoundLeavesResultsUnchanged()
{
    PlateModels models;
    QVERIFY(loadPlateCascade(models.cascade, CascadeDir));
    // This graph would supply a valid plate text, so the missing result has to come from the
    // search finding no candidate.
    QVERIFY(importPlateGraph(models.graph, m_dir.filePath("fixed").toStdString()));
    std::string text = "kept";
    cv::Rect rect(1, 2, 3, 4);
    const cv::Mat blank(360, 480, CV_8UC3, cv::Scalar(90, 100, 110));
    QVERIFY(!recognizePlate(models, blank, text, rect));
    QCOMPARE(text, std::string("kept"));
    QCOMPARE(rect, cv::Rect(1, 2, 3, 4));
    // An empty image gives an empty list rather than an OpenCV exception.
    QVERIFY(findPlateCandidates(models.cascade, cv::Mat()).empty());
}

QTEST_APPLESS_MAIN(PlateSearchTest)
#include "tst_plateSearch.moc"

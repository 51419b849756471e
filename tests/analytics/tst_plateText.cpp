// Reading plate characters with generated networks: graph import, the
// decoding of time steps, the pattern distance, the batch run (order kept,
// character region cut from the layout) and a failed run.
#include "PlateGraphFile.h"
#include "analytics/ModelStore.h"
#include "analytics/licplate/PlateTextReading.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace VexoStreamer;

// QTest::addColumn and QFETCH move values through QVariant, so the column types must be known to
// Qt's meta-type system; without these two lines the tables below would not compile.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(cv::Rect)

namespace
{
// A band-coded plate that still holds an earlier reading.
RectPlate paintedPlate(const std::string& text)
{
    RectPlate plate = PlateTest::bandCodedPlate(text);
    // Neither value is one that a test expects, so a plate that readPlateText did not touch fails
    // the comparison.
    plate.textDistance = 3;
    plate.text = "stale";
    return plate;
}

// Builds the score table that decodePlateSteps reads: 32 rows of 23 scores, with step t and class
// c at t * 23 + c. Class 10 at step 2 lands at index 56. A negative class leaves its row all zero,
// which makes a tie. The list must hold at least 32 entries, since the loop indexes it without a
// check.
std::vector<float> stepBlock(const std::vector<int>& classes)
{
    std::vector<float> block(32 * 23, 0.0f);
    for (int t = 0; t < 32; ++t)
        if (classes[t] >= 0)
            block[t * 23 + classes[t]] = 0.9f;
    return block;
}
} // namespace

class PlateTextTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase before the tests and feeds each test from the function of the same
    // name ending in _data, so the names must stay paired.
    void initTestCase();
    void importGraph();
    void decodeSteps_data();
    void decodeSteps();
    void patternDistance_data();
    void patternDistance();
    void characterRegion_data();
    void characterRegion();
    void fixedTextGraphReadsEveryPlate();
    void batchKeepsItsOrder();
    void failedRunLeavesPlatesUnread();
    void storeReadsEachGraphOnceAndShares();

private:
    // Path of the graph file itself, as the generators and loadCount take it. importPlateGraph and
    // the store's plateGraph take the folder instead.
    QString graph(const QString& name) const { return m_dir.filePath(name + "/graph.pb"); }
    QTemporaryDir m_dir;
};

// Gives each graph a folder of its own, because the import looks for graph.pb in the folder it is
// given. A failed check here makes Qt Test skip the tests. No folder called "missing" is made, so
// that name can stand for an absent graph.
void PlateTextTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char* name : {"fixed", "bands", "wrongInput", "noOutput", "garbage"})
        QVERIFY(QDir(m_dir.path()).mkpath(name));
    QString error;
    QVERIFY2(PlateTest::fixedTextGraph(graph("fixed"), "A123BC45", &error), qPrintable(error));
    QVERIFY2(PlateTest::bandCodedGraph(graph("bands"), &error), qPrintable(error));
    QVERIFY2(PlateTest::wrongInputGraph(graph("wrongInput"), &error), qPrintable(error));
    QVERIFY2(PlateTest::noOutputGraph(graph("noOutput"), &error), qPrintable(error));
    // The file is closed when this object goes out of scope, so its text is on disk before the
    // first test reads it.
    QFile garbage(graph("garbage"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is not a graph");
}

void PlateTextTest::importGraph()
{
    // A new graph for each call, so an earlier success cannot pass for a later one. Both the
    // return value and the graph's state have to agree.
    const auto imports = [this](const QString& folder)
    {
        PlateGraph g;
        return importPlateGraph(g, m_dir.filePath(folder).toStdString()) && !g.empty();
    };
    QVERIFY(imports("fixed"));
    QVERIFY(imports("bands"));
    // The input's name is only needed by a run.
    QVERIFY(imports("wrongInput"));
    // A missing output already fails the import, unlike the wrong input name above.
    QVERIFY(!imports("noOutput"));
    QVERIFY(!imports("garbage"));
    QVERIFY(!imports("missing"));

    // An empty folder means the current directory.
    const QString old = QDir::currentPath();
    // The current directory belongs to the whole process. The result is therefore stored and the
    // old directory restored before the check: a failing QVERIFY returns at once and would leave
    // the later tests in this folder.
    QVERIFY(QDir::setCurrent(m_dir.filePath("fixed")));
    PlateGraph here;
    const bool imported = importPlateGraph(here, "");
    QDir::setCurrent(old);
    QVERIFY(imported);

    // A failed import keeps the graph there was.
    PlateGraph kept;
    QVERIFY(importPlateGraph(kept, m_dir.filePath("fixed").toStdString()));
    QVERIFY(!importPlateGraph(kept, m_dir.filePath("garbage").toStdString()));
    // The painted text differs from the graph's fixed answer, so reading A123BC45 proves that the
    // first graph still runs after the failed import.
    std::vector<RectPlate> plates{paintedPlate("E000KM99")};
    readPlateText(kept, plates);
    QCOMPARE(plates[0].text, std::string("A123BC45"));
}

void PlateTextTest::decodeSteps_data()
{
    QTest::addColumn<std::vector<int>>("classes");
    QTest::addColumn<QString>("text");
    // Classes 0 to 9 are the digits themselves, letters follow from 10, and 22 is the blank that
    // yields no character.
    const int A = 10, seven = 7, blank = 22, X = 20;
    std::vector<int> repeats(32, seven);
    // The X at steps 0 and 1 must not show: the text starts with step 2. From there A, A, blank, A
    // and 26 sevens give "AA7", as the blank keeps the third A from merging with the first two.
    repeats[0] = X;
    repeats[1] = X;
    repeats[2] = A;
    repeats[3] = A;
    repeats[4] = blank;
    repeats[5] = A;
    QTest::newRow("repeats collapse, a blank separates") << repeats << "AA7";
    QTest::newRow("all blank") << std::vector<int>(32, blank) << "";
    // Every score equal: the lowest class wins at each step.
    QTest::newRow("ties take the lowest class") << std::vector<int>(32, -1) << "0";
    // No two neighbours are equal, so nothing collapses. Without the first two steps 30 of the 32
    // remain, beginning with the 2 at step 2.
    std::vector<int> alternating(32);
    for (int t = 0; t < 32; ++t)
        alternating[t] = t % 2 ? 1 : 2;
    QTest::newRow("thirty characters at most") << alternating << QString("21").repeated(15);
    QTest::newRow("spelled plate") << PlateTest::stepsSpelling("A123BC45") << "A123BC45";
}

void PlateTextTest::decodeSteps()
{
    QFETCH(std::vector<int>, classes);
    QFETCH(QString, text);
    // The block is a temporary that lives until the whole comparison is done, so the pointer stays
    // valid during decoding.
    QCOMPARE(QString::fromStdString(decodePlateSteps(stepBlock(classes).data())), text);
}

void PlateTextTest::patternDistance_data()
{
    // Distance 0 means a letter, three digits, two letters and two or three digits. A missing
    // character costs one, wherever it is missing: "A12BC45" scores 1, although a comparison place
    // by place would find three differences.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("distance");
    QTest::newRow("two region digits") << "A123BC45" << 0;
    QTest::newRow("three region digits") << "A123BC456" << 0;
    QTest::newRow("one region digit") << "A123BC4" << 1;
    QTest::newRow("a digit short") << "A12BC45" << 1;
    QTest::newRow("O where a digit stands") << "AO23BC45" << 1;
    // Eight characters are missing from the shortest full form.
    QTest::newRow("empty") << "" << 8;
    // The length fits, but places 1, 5 and 6 should hold letters.
    QTest::newRow("digits only") << "12345678" << 3;
}

void PlateTextTest::patternDistance()
{
    QFETCH(QString, text);
    QFETCH(int, distance);
    QCOMPARE(plateTextDistance(text.toStdString()), distance);
}

void PlateTextTest::characterRegion_data()
{
    // The expected region is the rectangle around all nine boxes, fitted to the image. In the
    // first row box 0 moves the start to (40, 15) while the others keep the end at (150, 50),
    // hence 110 x 35.
    QTest::addColumn<std::vector<int>>("box0");
    QTest::addColumn<cv::Rect>("region");
    // Boxes 1 to 8 lie at (50, 20) to (150, 50); box 0 varies; the image is
    // 200 x 60.
    QTest::newRow("inside") << std::vector<int>{40, 15, 10, 10} << cv::Rect(40, 15, 110, 35);
    QTest::newRow("empty box: its zero corner counts")
        << std::vector<int>{0, 0, 0, 0} << cv::Rect(0, 0, 150, 50);
    // The boxes span x from -20 to 150, which is 170 wide. Only the start moves to 0, so the
    // region ends at 170 and not at 150.
    QTest::newRow("left of the image: start clipped, width kept")
        << std::vector<int>{-20, 15, 10, 10} << cv::Rect(0, 15, 170, 35);
    // The boxes span 50 to 220; the width is cut from 170 to 150 to end at the image's edge, 200.
    QTest::newRow("past the right edge") << std::vector<int>{180, 15, 40, 10} << cv::Rect(50, 15, 150, 35);
    // The boxes span y from 20 to 80; the height is cut from 60 to 40 to end at 60.
    QTest::newRow("below the bottom") << std::vector<int>{60, 40, 10, 40} << cv::Rect(50, 20, 100, 40);
}

void PlateTextTest::characterRegion()
{
    QFETCH(std::vector<int>, box0);
    QFETCH(cv::Rect, region);
    RectPlate plate;
    // cv::Mat takes rows before columns. The pixels stay unset, since the expected regions follow
    // from the image size and the boxes alone.
    plate.image = cv::Mat(60, 200, CV_8UC3);
    // Steps of 10 put box 1 at x = 50 and box 8 at x = 120, whose right edge is 150.
    for (int k = 1; k < 9; ++k)
        plate.markup.boxes[k] = cv::Rect(50 + (k - 1) * 10, 20, 30, 30);
    plate.markup.boxes[0] = cv::Rect(box0[0], box0[1], box0[2], box0[3]);
    QCOMPARE(plateTextRegion(plate), region);
}

void PlateTextTest::fixedTextGraphReadsEveryPlate()
{
    PlateGraph g;
    QVERIFY(importPlateGraph(g, m_dir.filePath("fixed").toStdString()));
    // Three different pictures, one without any text, must all give the graph's fixed answer and
    // replace the stale values.
    std::vector<RectPlate> plates{paintedPlate("B777XY12"), paintedPlate(""), paintedPlate("E000KM999")};
    readPlateText(g, plates);
    for (const RectPlate& plate : plates)
    {
        QCOMPARE(plate.text, std::string("A123BC45"));
        QCOMPARE(plate.textDistance, 0.0);
    }
}

void PlateTextTest::batchKeepsItsOrder()
{
    PlateGraph g;
    QVERIFY(importPlateGraph(g, m_dir.filePath("bands").toStdString()));
    // Three different texts, so results handed to the wrong plate show up. The second lacks a
    // digit, to have a distance other than 0 in the batch.
    const std::vector<std::string> texts{"B777XY12", "A12BC45", "E000KM999"};
    std::vector<RectPlate> plates;
    for (const auto& text : texts)
        plates.push_back(paintedPlate(text));
    readPlateText(g, plates);
    for (std::size_t k = 0; k < texts.size(); ++k)
    {
        QCOMPARE(plates[k].text, texts[k]);
        QCOMPARE(plates[k].textDistance, double(plateTextDistance(texts[k])));
    }
    // A fixed number beside the computed ones, so the check does not rest on plateTextDistance
    // alone.
    QCOMPARE(plates[1].textDistance, 1.0);

    // A plate read alone reads the same as in the batch.
    std::vector<RectPlate> alone{paintedPlate(texts[2])};
    readPlateText(g, alone);
    QCOMPARE(alone[0].text, texts[2]);
}

void PlateTextTest::failedRunLeavesPlatesUnread()
{
    PlateGraph g;
    // This import succeeds; it is the run that fails, on the input's name.
    QVERIFY(importPlateGraph(g, m_dir.filePath("wrongInput").toStdString()));
    std::vector<RectPlate> plates{paintedPlate("B777XY12"), paintedPlate("A123BC45")};
    readPlateText(g, plates);
    for (const RectPlate& plate : plates)
    {
        QCOMPARE(plate.text, std::string());
        // The stale text and distance must be reset, not kept. The 10 lies above the 8 that an
        // empty text scores, so an unread plate differs from one read as empty.
        QCOMPARE(plate.textDistance, 10.0);
    }
    // Nothing imported at all: the same.
    PlateGraph none;
    readPlateText(none, plates);
    QCOMPARE(plates[0].textDistance, 10.0);
}

// Recognisers of several cameras take the graph from the process's store:
// one import per file while anyone holds it, one network for all, read from
// several threads at once with the results of a graph of its own.
void PlateTextTest::storeReadsEachGraphOnceAndShares()
{
    ModelStore& store = ModelStore::instance();
    const std::string bands = m_dir.filePath("bands").toStdString();
    // The store lives as long as the process, so loads are counted from here rather than from
    // zero.
    const int before = store.loadCount(graph("bands"));
    const std::vector<std::string> texts{"B777XY12", "A12BC45", "E000KM999"};
    {
        const PlateGraph first = store.plateGraph(bands);
        // Asked for while the first handle is held, so this must not load the file again.
        const PlateGraph second = store.plateGraph(bands);
        QVERIFY(!first.empty());
        QVERIFY(first.sharesNetworkWith(second));
        QCOMPARE(store.loadCount(graph("bands")), before + 1);

        // Imported past the store: a separate network that gives the reference results and leaves
        // the store's count alone.
        PlateGraph own;
        QVERIFY(importPlateGraph(own, bands));
        QVERIFY(!own.sharesNetworkWith(first));
        std::vector<RectPlate> expected;
        for (const auto& text : texts)
            expected.push_back(paintedPlate(text));
        readPlateText(own, expected);

        // Two readers on the one network, taking turns through its lock.
        std::atomic<int> differing{0};
        std::vector<std::thread> readers;
        // The pointer is captured by value, since the loop variable changes while the threads
        // start. The handles it points to outlive the joins.
        for (const PlateGraph* handle : {&first, &second})
            readers.emplace_back(
                [&, handle]()
                {
                    PlateGraph mine = *handle;
                    for (int round = 0; round < 30; ++round)
                    {
                        std::vector<RectPlate> plates;
                        for (const auto& text : texts)
                            plates.push_back(paintedPlate(text));
                        readPlateText(mine, plates);
                        for (std::size_t k = 0; k < texts.size(); ++k)
                            if (plates[k].text != expected[k].text ||
                                plates[k].textDistance != expected[k].textDistance)
                                ++differing;
                    }
                });
        // Both threads use locals of this block by reference, and destroying a std::thread that
        // was not joined ends the process.
        for (auto& reader : readers)
            reader.join();
        // Ties the reference to the painted text; otherwise equal but wrong readings would pass.
        QCOMPARE(expected[0].text, texts[0]);
        QCOMPARE(differing.load(), 0);
    }
    // Held by nobody: the next request imports the file again.
    QVERIFY(!store.plateGraph(bands).empty());
    // One load for the two handles above and one for the request after they were gone.
    QCOMPARE(store.loadCount(graph("bands")), before + 2);

    // A file that is no graph, or none at all: an empty graph, kept by no one.
    QVERIFY(store.plateGraph(m_dir.filePath("garbage").toStdString()).empty());
    QVERIFY(store.plateGraph(m_dir.filePath("garbage").toStdString()).empty());
    // Each failed request goes to the file again and counts. The number is absolute because no
    // other test asks the store for this graph.
    QCOMPARE(store.loadCount(graph("garbage")), 2);
    QVERIFY(store.plateGraph(m_dir.filePath("missing").toStdString()).empty());
}

// Runs the tests without an application object, as none of them needs an event loop.
QTEST_APPLESS_MAIN(PlateTextTest)
#include "tst_plateText.moc"

// Faces: the face rectangle rule, dlib's HOG detector on real photos, the
// descriptor network (a seeded model of the product's type) and the matching
// of descriptors against known persons.
#include "TinyModels.h"
#include "analytics/FaceDescriptorNet.h"
#include "analytics/FaceFinder.h"
#include "analytics/FaceMatcher.h"
#include "analytics/LandmarkModel.h"

#include <QTemporaryDir>
#include <QtTest>
#include <dlib/geometry/rectangle.h>
#include <dlib/image_processing/shape_predictor.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

using namespace VexoStreamer;
using namespace AnalyticsTest;

// Lets the table of known persons travel through a QtTest data column.
Q_DECLARE_METATYPE(QVector<VexoStreamer::Person>)

namespace
{
QRect qrect(const cv::Rect& r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

// A descriptor of n values, value v everywhere but the first, which is first.
QVector<float> vec(int n, float first, float rest = 0.0f)
{
    // Against a zero vector the result lies at a distance of |first| when rest is 0, which makes
    // expected distances easy to read in the tables below. With n = 0 the vector stays empty.
    QVector<float> v(n, rest);
    if (n > 0)
        v[0] = first;
    return v;
}
} // namespace

// The tests share one seeded network file, written once before they run; each test that needs the
// network loads its own instance from it.
class FacesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void faceRects_data();
    void faceRects();
    void findsFacesInPhotos();
    void refusesOtherImageFormats();
    void descriptorIsEveryOtherNetworkValue();
    void descriptorRunsOneAtATime();
    void unreadableModelThrows();
    void landmarkModelIsCheckedAsDlibReadsIt();
    void matches_data();
    void matches();

private:
    // Removes the folder and the model files in it when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_netPath;
};

// QtTest calls this first, and a failure here keeps the other tests from running without a model.
void FacesTest::initTestCase()
{
    m_netPath = m_dir.filePath("dlib_face_recognition_resnet_model_v1.dat");
    QString error;
    // The fixed seed keeps the network the same from run to run, which the distance checks further
    // down depend on.
    QVERIFY2(TinyModels::writeFaceNet(m_netPath, 25, &error), qPrintable(error));
}

void FacesTest::faceRects_data()
{
    QTest::addColumn<QRect>("detection"); // left, top, right, bottom packed as x, y, x2, y2
    QTest::addColumn<float>("s");
    QTest::addColumn<QSize>("crop");
    QTest::addColumn<QRect>("expected");
    // This QRect constructor takes both corners as inclusive, so right() and bottom() later return
    // exactly the numbers given here.
    auto ltrb = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };
    // Scaling by 0.5 puts the corner at (20, 30), and the extent of 120 becomes 60.
    QTest::newRow("inside") << ltrb(40, 60, 160, 180) << 0.5f << QSize(200, 200) << QRect(20, 30, 60, 60);
    // The scaled left edge is 150 and 60 more would pass the crop of 200, so the width becomes 199
    // - 150 = 49.
    QTest::newRow("right edge of a 200-wide crop: 60 cut to 49")
        << ltrb(300, 20, 420, 140) << 0.5f << QSize(200, 200) << QRect(150, 10, 49, 60);
    // The scaled left edge of -10 becomes 0 while the width is still taken from the unmoved box:
    // 120 * 0.5 = 60.
    QTest::newRow("left of the crop: moved in, width kept")
        << ltrb(-20, 20, 100, 140) << 0.5f << QSize(200, 200) << QRect(0, 10, 60, 60);
    // Both rules together: the left edge moves to 0, and the width of 220 is cut to 199.
    QTest::newRow("left of the crop and to the right edge")
        << ltrb(-20, 20, 420, 140) << 0.5f << QSize(200, 200) << QRect(0, 10, 199, 60);
    QTest::newRow("bottom edge") << ltrb(20, 300, 140, 420) << 0.5f << QSize(200, 200)
                                 << QRect(10, 150, 60, 49);
    // 33 * 0.4991 = 16.47 becomes 16. The size comes from the extent, 66 * 0.4991 = 32.94, cut to
    // 32; subtracting the truncated corners, 49 - 16, would give 33 instead.
    QTest::newRow("truncated products")
        << ltrb(33, 33, 99, 99) << 0.4991f << QSize(200, 200) << QRect(16, 16, 32, 32);
    // 398 * 0.5 = 199 leaves a width of 199 - 199 = 0.
    QTest::newRow("starting on the last column: nothing")
        << ltrb(398, 20, 420, 140) << 0.5f << QSize(200, 200) << QRect();
}

void FacesTest::faceRects()
{
    QFETCH(QRect, detection);
    QFETCH(float, s);
    QFETCH(QSize, crop);
    QFETCH(QRect, expected);
    // Both rectangle types treat right and bottom as part of the rectangle, so the corners pass
    // over without adding or subtracting one.
    const dlib::rectangle d(detection.left(), detection.top(), detection.right(), detection.bottom());
    const cv::Rect r = FaceFinder::faceRect(d, s, crop.width(), crop.height());
    // A null expected rectangle stands for "nothing left"; only emptiness is checked then, not the
    // position.
    if (expected.isNull())
        QVERIFY(r.empty());
    else
        QCOMPARE(qrect(r), expected);
}

void FacesTest::findsFacesInPhotos()
{
    const QString one = TinyModels::samplePhoto("messi5.jpg");
    const QString four = TinyModels::samplePhoto("facereg.jpg");
    if (one.isEmpty() || four.isEmpty())
        QSKIP("the sample photos of opencv-doc are not installed");
    // One finder serves all pictures of this test, so it also has to cope with changing sizes and
    // with a search that finds nothing.
    FaceFinder finder;

    const cv::Mat player = cv::imread(one.toStdString());
    const std::vector<cv::Rect> playerFaces = finder.find(player);
    // Must stay ahead of the element access below: QCOMPARE leaves the function on a failure, so
    // an empty list is never indexed.
    QCOMPARE(playerFaces.size(), size_t(1));
    // The player's head stands at about (243, 113) of the 548 x 342 photo.
    QVERIFY2(playerFaces[0].contains(cv::Point(243, 113)), qPrintable(QString::number(playerFaces[0].x)));
    QVERIFY(playerFaces[0].width > 25 && playerFaces[0].width < 60);

    // Four faces in a 2 x 2 grid of a 200 x 200 picture, each in its quarter.
    const cv::Mat grid = cv::imread(four.toStdString());
    const std::vector<cv::Rect> gridFaces = finder.find(grid);
    QCOMPARE(gridFaces.size(), size_t(4));
    // Collects quarter numbers from 0 to 3. Two faces in the same quarter would add one entry, so
    // four entries mean one face in each.
    QSet<int> quarters;
    for (const cv::Rect& r : gridFaces)
    {
        const cv::Point centre(r.x + r.width / 2, r.y + r.height / 2);
        // A centre at (150, 40) gives 0 + 1 = 1, and one at (150, 150) gives 2 + 1 = 3.
        quarters.insert((centre.y >= 100 ? 2 : 0) + (centre.x >= 100 ? 1 : 0));
        // Intersecting with the picture changes nothing only if the rectangle lies fully inside
        // it.
        QVERIFY((r & cv::Rect(0, 0, 200, 200)) == r);
    }
    QCOMPARE(quarters.size(), 4);

    // No face: an empty list.
    QVERIFY(finder.find(cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 120, 30))).empty());
    // A view into a larger image (not continuous) works as well.
    cv::Mat framed(grid.rows + 40, grid.cols + 60, CV_8UC3, cv::Scalar(0, 0, 0));
    // The view already has the size and type of the grid, so copyTo writes into the larger image
    // instead of allocating a new one.
    grid.copyTo(framed(cv::Rect(30, 20, grid.cols, grid.rows)));
    QCOMPARE(finder.find(framed(cv::Rect(30, 20, grid.cols, grid.rows))).size(), size_t(4));
}

void FacesTest::refusesOtherImageFormats()
{
    // Grey and four-channel pictures must be refused with an exception and not searched; the
    // descriptor network refuses grey in the same way.
    FaceFinder finder;
    QVERIFY_EXCEPTION_THROWN(finder.find(cv::Mat(100, 100, CV_8UC1, cv::Scalar(3))), std::exception);
    QVERIFY_EXCEPTION_THROWN(finder.find(cv::Mat(100, 100, CV_8UC4, cv::Scalar(3))), std::exception);
    FaceDescriptorNet net(m_netPath);
    QVERIFY_EXCEPTION_THROWN(net.descriptors(cv::Mat(100, 100, CV_8UC1, cv::Scalar(3))), std::exception);
}

void FacesTest::descriptorIsEveryOtherNetworkValue()
{
    // A face-sized picture with structure in every channel.
    cv::Mat face(97, 83, CV_8UC3);
    // The largest values are 82 * 3 = 246 and 96 * 2 = 192, so the first two channels are smooth
    // ramps that never wrap. Having different channels makes a swap of red and blue show up in the
    // output.
    for (int y = 0; y < face.rows; ++y)
        for (int x = 0; x < face.cols; ++x)
            face.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 3), uchar(y * 2), uchar((x * y) % 251));

    FaceDescriptorNet net(m_netPath);
    const std::vector<QVector<float>> descriptors = net.descriptors(face);
    QCOMPARE(descriptors.size(), size_t(1));
    const QVector<float>& d = descriptors.front();
    // Half of the network's 128 outputs are kept.
    QCOMPARE(d.size(), 64);

    // The bare library on the same file and input: 150 x 150 bicubic, RGB.
    cv::Mat resized;
    // These steps have to mirror the preparation inside the descriptor class; another
    // interpolation or channel order would change the reference values.
    cv::resize(face, resized, cv::Size(150, 150), 0, 0, cv::INTER_CUBIC);
    cv::Mat rgb;
    cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
    const std::vector<float> full = TinyModels::faceNetOutput(m_netPath, rgb);
    QCOMPARE(full.size(), size_t(128));
    // Value i of the descriptor is output 2 * i of the network: d[5] is full[10], and the odd
    // outputs are dropped.
    for (int i = 0; i < 64; ++i)
        QCOMPARE(d[i], full[2 * i]);
    QVERIFY(FaceMatcher::distance(d, QVector<float>(64, 0.0f)) > 0.4f); // not a flat output

    // Another face gives another descriptor; the same face the same one.
    cv::Mat other;
    cv::flip(face, other, 1);
    // 0.4 is also the matching limit, so the mirrored picture would not be taken for the same
    // person.
    QVERIFY(FaceMatcher::distance(net.descriptors(other).front(), d) > 0.4f);
    // Running another face in between must leave no trace in the instance.
    QCOMPARE(net.descriptors(face).front(), d);
}

void FacesTest::descriptorRunsOneAtATime()
{
    FaceDescriptorNet net(m_netPath);
    std::vector<cv::Mat> faces;
    for (int i = 0; i < 3; ++i)
    {
        // Declared inside the loop on purpose: copying a cv::Mat shares its pixels, so a single
        // one reused here would leave three entries with the last picture.
        cv::Mat face(120, 100, CV_8UC3);
        cv::randu(face, cv::Scalar::all(0), cv::Scalar::all(255)); // cv::theRNG: fixed seed
        faces.push_back(face);
    }
    std::vector<QVector<float>> serial;
    for (const cv::Mat& face : faces)
        serial.push_back(net.descriptors(face).front());

    // Two threads on one instance, as the recognition stage and a photo
    // upload: every result equals the one computed alone.
    std::vector<QVector<float>> results(12);
    // One thread takes the even results and the other the odd ones. Through i % 3 each goes
    // through all three faces, in a different order, so a mix-up between concurrent calls would
    // give a wrong descriptor.
    auto worker = [&](int first)
    {
        for (int i = first; i < 12; i += 2)
            results[i] = net.descriptors(faces[i % 3]).front();
    };
    std::thread a(worker, 0), b(worker, 1);
    // Both threads must have ended before the results are read; the comparisons stay on the main
    // thread.
    a.join();
    b.join();
    for (int i = 0; i < 12; ++i)
        QCOMPARE(results[i], serial[i % 3]);
}

void FacesTest::unreadableModelThrows()
{
    QFile garbage(m_dir.filePath("garbage.dat"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a network");
    // Closing writes out the buffered text, so the loader sees the whole file.
    garbage.close();
    QVERIFY_EXCEPTION_THROWN(FaceDescriptorNet(garbage.fileName()), std::exception);
    QVERIFY_EXCEPTION_THROWN(FaceDescriptorNet(m_dir.filePath("missing.dat")), std::exception);
    // The landmark model is not a descriptor network either.
    if (!TinyModels::landmarkModel().isEmpty())
        QVERIFY_EXCEPTION_THROWN(FaceDescriptorNet(TinyModels::landmarkModel()), std::exception);
}

// The landmark file is read through without keeping its trees: a whole
// file gives its size, and every faulty one the very error dlib's own
// reader of the shape predictor gives.
void FacesTest::landmarkModelIsCheckedAsDlibReadsIt()
{
    const QString packaged = TinyModels::landmarkModel();
    if (packaged.isEmpty())
        QSKIP("the landmark model of libdlib-data is not installed");
    // Returns dlib's message, or an empty string when the file loads.
    const auto dlibError = [](const std::string& path)
    {
        try
        {
            dlib::shape_predictor predictor;
            dlib::deserialize(path) >> predictor;
        }
        catch (const dlib::serialization_error& e)
        {
            return std::string(e.what());
        }
        return std::string();
    };
    // Success is reported as "no error" and not as an empty string, so it can never equal the
    // empty result of dlibError.
    const auto checkError = [](const std::string& path)
    {
        try
        {
            LandmarkModel::read(path);
        }
        catch (const dlib::serialization_error& e)
        {
            return std::string(e.what());
        }
        return std::string("no error");
    };

    {
        // The scope ends before the faulty files are tried, which frees dlib's predictor with all
        // its trees.
        const LandmarkModel model = LandmarkModel::read(packaged.toStdString());
        dlib::shape_predictor predictor;
        dlib::deserialize(packaged.toStdString()) >> predictor;
        QCOMPARE(model.points(), predictor.num_parts());
        QCOMPARE(model.points(), 68ul);
        QVERIFY(model.cascades() > 0);
        // Holds when each cascade has at least one tree.
        QVERIFY(model.trees() >= model.cascades());
    }

    QFile source(packaged);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const qint64 size = source.size();
    const QString faulty = m_dir.filePath("faulty.dat");
    // Cut in the header, in the first tree, halfway through the trees, in
    // the last deltas; a version dlib does not know; an empty file, a text
    // file and no file.
    const struct
    {
        const char* name;
        // Intended length of the whole file, including head, which takes the place of the first
        // bytes of the packaged model.
        qint64 keep;
        QByteArray head;
    } cases[] = {{"cut after 8 bytes", 8, {}},
                 {"cut in the first tree", 4096, {}},
                 {"cut halfway", size / 2, {}},
                 {"cut 4 bytes before the end", size - 4, {}},
                 {"version 2", size, QByteArray("\x01\x02", 2)},
                 {"empty", 0, {}},
                 {"text", 0, "not a landmark model"}};
    for (const auto& c : cases)
    {
        QFile out(faulty);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Skips as many source bytes as head replaces, so the rest keeps its offsets. For "version
        // 2" two bytes are swapped and the file length stays the same.
        QVERIFY(source.seek(c.head.size()));
        out.write(c.head);
        // With keep at 0 the loop does not run: the 20 characters of the text case start it at
        // -20, and the file holds just the text.
        for (qint64 left = c.keep - c.head.size(); left > 0;)
        {
            // Copies at most 1 MiB at a time, so the model is not held in memory as a whole.
            const QByteArray chunk = source.read(std::min<qint64>(left, 1 << 20));
            // An empty read would leave the count unchanged and the loop without an end.
            QVERIFY(!chunk.isEmpty());
            out.write(chunk);
            left -= chunk.size();
        }
        out.close();
        // Asking the installed dlib for the message keeps the test independent of its exact
        // wording.
        const std::string expected = dlibError(faulty.toStdString());
        // Proves that the damage is real; a file dlib accepts would make the comparison pointless.
        QVERIFY2(!expected.empty(), c.name);
        QCOMPARE(checkError(faulty.toStdString()), expected);
    }
    QFile::remove(faulty);
    const std::string missing = m_dir.filePath("missing.dat").toStdString();
    QCOMPARE(checkError(missing), dlibError(missing));
    QVERIFY(!dlibError(missing).empty());
}

void FacesTest::matches_data()
{
    QTest::addColumn<QVector<Person>>("persons");
    QTest::addColumn<QVector<float>>("descriptor");
    QTest::addColumn<QString>("expected"); // empty: no match
    // All zeros, so the distance to a person is simply the length of that person's vector.
    const QVector<float> d = vec(64, 0.0f);
    QTest::newRow("empty list") << QVector<Person>{} << d << QString();
    QTest::newRow("0.39 matches") << QVector<Person>{{1, "Ann", vec(64, 0.39f)}} << d << QString("Ann");
    // nextafter gives the largest float below 0.4f. With the next row it pins the limit as strict:
    // under 0.4 matches, 0.4 itself does not.
    QTest::newRow("just under 0.4 matches")
        << QVector<Person>{{1, "Ann", vec(64, std::nextafter(0.4f, 0.0f))}} << d << QString("Ann");
    QTest::newRow("0.4 does not match") << QVector<Person>{{1, "Ann", vec(64, 0.4f)}} << d << QString();
    QTest::newRow("0.41 does not match") << QVector<Person>{{1, "Ann", vec(64, 0.41f)}} << d << QString();
    // The distances are 0.3, 0.1 and 0.2. The best entry stands in the middle, so taking the first
    // or the last match would fail.
    QTest::newRow("closest wins") << QVector<Person>{{1, "Ann", vec(64, 0.3f)},
                                                     {2, "Bob", vec(64, -0.1f)},
                                                     {3, "Cid", vec(64, 0.2f)}}
                                  << d << QString("Bob");
    // Both are 0.2 away, and a later entry has to be strictly closer to replace the earlier one.
    QTest::newRow("tie keeps the earlier")
        << QVector<Person>{{1, "Ann", vec(64, 0.2f)}, {2, "Bob", vec(64, -0.2f)}} << d << QString("Ann");
    // Only the distance decides: 0.1 beats 0.35, though both entries carry id 7.
    QTest::newRow("duplicate ids are separate entries")
        << QVector<Person>{{7, "Old", vec(64, 0.35f)}, {7, "New", vec(64, 0.1f)}} << d << QString("New");
    QTest::newRow("distance over all 64 values") << QVector<Person>{{1, "Ann", QVector<float>(64, 0.06f)}}
                                                 << d << QString(); // sqrt(64 * 0.0036) = 0.48
    // If compared over the shared values, both wrong-sized zero vectors would be at distance 0 and
    // beat Ann at 0.3.
    QTest::newRow("short and long vectors skipped") << QVector<Person>{{1, "One", QVector<float>{0.0f}},
                                                                       {2, "Long", QVector<float>(128, 0.0f)},
                                                                       {3, "Ann", vec(64, 0.3f)}}
                                                    << d << QString("Ann");
    QTest::newRow("only a short vector")
        << QVector<Person>{{1, "One", QVector<float>{0.0f}}} << d << QString();
}

void FacesTest::matches()
{
    QFETCH(QVector<Person>, persons);
    QFETCH(QVector<float>, descriptor);
    QFETCH(QString, expected);
    const std::optional<QString> name = FaceMatcher::match(persons, descriptor);
    QCOMPARE(name.value_or(QString()), expected);
    // Separates "no match" from a match with an empty name, which value_or alone would treat as
    // equal.
    QCOMPARE(name.has_value(), !expected.isEmpty());
}

QTEST_APPLESS_MAIN(FacesTest)
#include "tst_faces.moc"

// Base64 with both alphabets and the JPEG snapshot of an image region.
#include "analytics/Base64.h"

#include <QtTest>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace
{
// Taking int values lets a test write 0xFB or 0 directly, without narrowing errors or a string
// literal that ends at the first zero.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// The length is passed explicitly, so zero bytes inside the data are encoded like others.
std::string encode(const std::string& data, bool urlSafe)
{
    return base64Encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), urlSafe);
}

// The decoded bytes, or "<thrown>" when the decoder threw its C string.
std::string decodeOrThrown(const std::string& text)
{
    // Only a thrown C string is turned into a marker; another exception type would leave this
    // function and fail the test. The two markers differ, so a changed message cannot pass as the
    // expected failure.
    try
    {
        return base64Decode(text);
    }
    catch (const char* message)
    {
        if (std::string(message) != "If input is correct, this line should never be reached.")
            return "<wrong text>";
        return "<thrown>";
    }
}
} // namespace

// QtTest stores its columns as QVariant values, which need the type to be declared.
Q_DECLARE_METATYPE(std::string)

class Base64Test : public QObject
{
    Q_OBJECT
private slots:
    void encodes_data();
    void encodes();
    void decodes_data();
    void decodes();
    void roundTripsEveryLength();
    void snapshotIsJpegOfRegionOnly();
};

void Base64Test::encodes_data()
{
    QTest::addColumn<std::string>("data");
    QTest::addColumn<std::string>("standard");
    QTest::addColumn<std::string>("urlSafe");
    QTest::newRow("empty") << std::string() << std::string() << std::string();
    QTest::newRow("abc") << std::string("abc") << std::string("YWJj") << std::string("YWJj");
    // The url-safe alphabet also changes the padding, from '=' to '.'. Two bytes fill three
    // characters, leaving one pad.
    QTest::newRow("ab") << std::string("ab") << std::string("YWI=") << std::string("YWI.");
    QTest::newRow("a") << std::string("a") << std::string("YQ==") << std::string("YQ..");
    // The bits of FB FF split into 62, 63 and 60. The first two are the values where the alphabets
    // differ, hence "+/" against "-_".
    QTest::newRow("FB FF") << bytes({0xFB, 0xFF}) << std::string("+/8=") << std::string("-_8.");
    // Four bytes are 32 bits: six characters and two pads.
    QTest::newRow("zero bytes") << bytes({0, 0, 0, 0}) << std::string("AAAAAA==") << std::string("AAAAAA..");
}

void Base64Test::encodes()
{
    QFETCH(std::string, data);
    QFETCH(std::string, standard);
    QFETCH(std::string, urlSafe);
    QCOMPARE(encode(data, false), standard);
    QCOMPARE(encode(data, true), urlSafe);
}

void Base64Test::decodes_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("empty") << std::string() << std::string();
    QTest::newRow("url-safe pad") << std::string("YWI.") << std::string("ab");
    QTest::newRow("standard pad") << std::string("YWI=") << std::string("ab");
    QTest::newRow("url-safe chars, standard pad") << std::string("-_8=") << bytes({0xFB, 0xFF});
    QTest::newRow("standard chars, url-safe pad") << std::string("+/8.") << bytes({0xFB, 0xFF});
    // A pad ends its own group and not the text: "YQ==" gives "a", then "YWJj" gives "abc".
    QTest::newRow("padded group in the middle") << std::string("YQ==YWJj") << std::string("aabc");
    // With a pad in third place the group yields one byte, made of Y and the top two bits of W;
    // the "j" has no effect.
    QTest::newRow("fourth after a third pad not examined") << std::string("YW=j") << std::string("a");
    // A last group may lack its fourth character when the third is a pad. Without that pad, as in
    // the next row, the decoder throws.
    QTest::newRow("three characters, third a pad") << std::string("YQ=") << std::string("a");
    QTest::newRow("three characters") << std::string("YWJ") << std::string("<thrown>");
    QTest::newRow("pad first") << std::string("=YWJ") << std::string("<thrown>");
    QTest::newRow("pad second") << std::string("Y=WJ") << std::string("<thrown>");
    QTest::newRow("blanks") << std::string("Y W J j") << std::string("<thrown>");
    QTest::newRow("line break") << std::string("YWJj\nYWJj") << std::string("<thrown>");
    QTest::newRow("outside both alphabets") << std::string("YW*j") << std::string("<thrown>");
}

void Base64Test::decodes()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    QCOMPARE(decodeOrThrown(text), expected);
}

void Base64Test::roundTripsEveryLength()
{
    // Holds exactly n bytes at the top of each pass, because it grows after the checks. The
    // lengths 0 to 63 go through each remainder of a division by 3, and so through each padding
    // case.
    std::string data;
    for (int n = 0; n < 64; ++n)
    {
        for (bool urlSafe : {false, true})
        {
            const std::string text = encode(data, urlSafe);
            // Each started group of three bytes takes four characters: n = 4 gives 4 * (6 / 3) =
            // 8, and n = 0 gives 0.
            QCOMPARE(text.size(), static_cast<size_t>(4 * ((n + 2) / 3)));
            QCOMPARE(base64Decode(text), data);
        }
        // 37 is odd, so the 64 values are all different modulo 256, and they include bytes above
        // 127.
        data.push_back(static_cast<char>((n * 37 + 11) & 0xFF));
    }
}

void Base64Test::snapshotIsJpegOfRegionOnly()
{
    cv::Mat image(120, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(image, cv::Rect(50, 40, 60, 30), cv::Scalar(255, 255, 255), cv::FILLED);
    // A view that shares the pixels of the image. Its rows are 600 bytes apart while 180 bytes
    // belong to the region, so code that ignored the row step would pick up black pixels.
    const cv::Mat region = image(cv::Rect(50, 40, 60, 30));

    const std::string text = VexoStreamer::jpegSnapshotBase64(region);
    // The result is bare Base64, without the prefix of a data URL.
    QVERIFY(text.find("data:") == std::string::npos);
    const std::string jpeg = base64Decode(text);
    // FF D8 is the marker that starts a JPEG stream.
    QCOMPARE(static_cast<unsigned char>(jpeg[0]), static_cast<unsigned char>(0xFF));
    QCOMPARE(static_cast<unsigned char>(jpeg[1]), static_cast<unsigned char>(0xD8));
    const cv::Mat decoded =
        cv::imdecode(std::vector<unsigned char>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
    QCOMPARE(decoded.cols, 60);
    QCOMPARE(decoded.rows, 30);
    // The region was white throughout: no black of the surrounding image.
    double minValue = 0;
    // minMaxLoc searches a single channel when it is to give positions, so the three channels are
    // first laid out as one.
    cv::minMaxLoc(decoded.reshape(1), &minValue);
    // JPEG is lossy, so white need not come back as exactly 255; black from outside the region
    // would fall far below 200.
    QVERIFY2(minValue > 200, qPrintable(QString::number(minValue)));

    // An empty region is refused by the encoder.
    QVERIFY_EXCEPTION_THROWN(VexoStreamer::jpegSnapshotBase64(cv::Mat()), cv::Exception);
}

QTEST_APPLESS_MAIN(Base64Test)
#include "tst_base64.moc"

// The core's parse routine for JSON from outside the process: a repeated
// member name in any object is refused before Qt's parser sees the text; every
// other text gets exactly Qt's answer.
#include "vexoCore/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtTest>

using VexoCore::JsonText;

namespace
{
// Puts depth opening brackets before as many closing ones, so nested(3) is [[[]]]: valid JSON in
// which nothing but the depth can be refused.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}
} // namespace

class TestJsonText : public QObject
{
    Q_OBJECT
private slots:
    // Names are compared in decoded form and within one object. Rows marked false must be valid
    // JSON, because the test also demands a clean parse from Qt. The raw NUL row passes its
    // length, 21 bytes, since a QByteArray made from the bare literal would end at the first NUL.
    void repeatedMemberNamesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("refused");

        QTest::newRow("top level") << QByteArray("{\"a\":1,\"a\":2}") << true;
        QTest::newRow("object values (what Qt leaks)")
            << QByteArray("[{\"a\":[1],\"b\":0,\"a\":[1]}]") << true;
        QTest::newRow("deep inside") << QByteArray("[1,{\"x\":[{\"k\":{},\"y\":{\"k\":1,\"z\":2,\"k\":3}}]}]")
                                     << true;
        QTest::newRow("after a nested object")
            << QByteArray("{\"a\":{\"b\":1,\"c\":2},\"d\":3,\"a\":4}") << true;
        QTest::newRow("escaped spelling of the same name") << QByteArray("{\"a\":1,\"\\u0061\":2}") << true;
        QTest::newRow("escaped quote") << QByteArray("{\"\\\"\":1,\"\\u0022\":2}") << true;
        // The four raw bytes are U+1F600 in UTF-8, and D83D DE00 is the same character in UTF-16:
        // 0x10000 + 0x3D * 0x400 + 0x200.
        QTest::newRow("surrogate pair escaped and raw")
            << QByteArray("{\"\xF0\x9F\x98\x80\":1,\"\\ud83d\\ude00\":2}") << true;
        QTest::newRow("unknown escape reads as the byte") << QByteArray("{\"\\x\":1,\"x\":2}") << true;
        QTest::newRow("escaped solidus") << QByteArray("{\"a/b\":1,\"a\\/b\":2}") << true;
        // Both names are the single code unit D800; the case of the hex digits in an escape makes
        // no difference.
        QTest::newRow("lone surrogates") << QByteArray("{\"\\ud800\":1,\"\\uD800\":2}") << true;
        // This text has two faults, and the repeated name must be the one reported, not the x
        // behind the document.
        QTest::newRow("before garbage at the end") << QByteArray("{\"a\":[1],\"a\":[1]} x") << true;
        QTest::newRow("NUL inside names") << QByteArray("{\"a\\u0000b\":1,\"a\\u0000b\":2}") << true;

        // Qt compares such names only up to the NUL and keeps one of them.
        QTest::newRow("raw NUL, different tails") << QByteArray("{\"a\0x\":[1],\"a\0y\":[1]}", 21) << true;
        QTest::newRow("escaped NUL, different tails")
            << QByteArray("{\"a\\u0000x\":1,\"a\\u0000y\":2}") << true;

        QTest::newRow("sibling objects") << QByteArray("[{\"a\":1},{\"a\":2}]") << false;
        QTest::newRow("nested levels") << QByteArray("{\"a\":{\"a\":{\"a\":1}}}") << false;
        QTest::newRow("letter case differs") << QByteArray("{\"a\":1,\"A\":2}") << false;
        // Decoded, the value of the first member reads "a":1,"a":2 and that of the last is a
        // closing brace. Neither may be taken for structure.
        QTest::newRow("names inside string values")
            << QByteArray("{\"a\":\"\\\"a\\\":1,\\\"a\\\":2\",\"b\":[\"a\",\"a\"],\"c\":\"}\"}") << false;
        QTest::newRow("prefix names") << QByteArray("{\"ab\":1,\"a\":2,\"abc\":3}") << false;
        QTest::newRow("NUL makes a different name") << QByteArray("{\"a\\u0000\":1,\"a\":2}") << false;
        // The names share their first code unit, D83D, but one goes on with DE00, so they differ.
        QTest::newRow("pair and lone surrogate")
            << QByteArray("{\"\\ud83d\\ude00\":1,\"\\ud83d\":2}") << false;
    }

    void repeatedMemberNamesAreRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, refused);
        // Starts out non-empty so that the check for an empty error below proves that a successful
        // parse clears it.
        QString error = "stale";
        const QJsonDocument document = JsonText::parse(text, &error);
        if (refused)
        {
            QVERIFY(document.isNull());
            QCOMPARE(error, JsonText::repeatedMemberNameText());
            return;
        }
        // Refused rows have returned by now, so Qt's parser is run here just on texts without a
        // repeat.
        QJsonParseError qtError;
        const QJsonDocument qt = QJsonDocument::fromJson(text, &qtError);
        QCOMPARE(qtError.error, QJsonParseError::NoError);
        QVERIFY(error.isEmpty());
        QCOMPARE(document, qt);
    }

    // Texts without a repeated name get Qt's document or Qt's own error text.
    void otherTextsGetQtsAnswer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("message array")
            << QByteArray("[{\"FN\":\"auth_trAuth\",\"sign\":\"admin\",\"SID\":\"x\"}]");
        QTest::newRow("numbers and literals")
            << QByteArray("{\"n\":-1.5e3,\"t\":true,\"f\":false,\"z\":null}");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("hello");
        // The second name never gets its closing quote, so it does not count as a repeat and Qt's
        // error stands.
        QTest::newRow("unterminated string") << QByteArray("{\"a\":1,\"a");
        // The second "a" belongs to the inner object, so the fault to report is the missing end.
        QTest::newRow("unterminated object") << QByteArray("{\"a\":1,\"b\":{\"a\":2");
        // The mismatched brace comes before the second "a", so the text is already broken when the
        // repeat would show up.
        QTest::newRow("wrong closing bracket") << QByteArray("{\"a\":[1}, \"a\":2}");
        // The two names are spelled alike, but two hex digits are too few for an escape; Qt's
        // error goes before the repeat.
        QTest::newRow("bad unicode escape in a name") << QByteArray("{\"\\u12\":1,\"\\u12\":2}");
        // Neither byte can occur in UTF-8. Decoding both to the replacement character would make
        // two different names look equal.
        QTest::newRow("invalid UTF-8 names") << QByteArray("{\"\xff\":1,\"\xfe\":2}");
        QTest::newRow("garbage at the end") << QByteArray("{\"a\":1} x");
        QTest::newRow("top level scalar") << QByteArray("5");
        QTest::newRow("stray closing brackets") << QByteArray("]]}}");
    }

    void otherTextsGetQtsAnswer()
    {
        QFETCH(QByteArray, text);
        QString error;
        const QJsonDocument document = JsonText::parse(text, &error);
        QJsonParseError qtError;
        const QJsonDocument qt = QJsonDocument::fromJson(text, &qtError);
        QCOMPARE(document, qt);
        QCOMPARE(error, qtError.error == QJsonParseError::NoError ? QString() : qtError.errorString());
        // A null document and an error must come together, so callers can test either one.
        QCOMPARE(document.isNull(), qtError.error != QJsonParseError::NoError);
    }

    void nestingStopsWhereQtStops()
    {
        QString error;
        QVERIFY(!JsonText::parse(nested(JsonText::MaxDepth), &error).isNull());
        QVERIFY(error.isEmpty());

        // One level more than the accepted depth must fail in Qt too, which ties MaxDepth to the
        // limit of Qt's own parser. If that limit moved, one of these checks would fail.
        QJsonParseError qtError;
        QVERIFY(QJsonDocument::fromJson(nested(JsonText::MaxDepth + 1), &qtError).isNull());
        QCOMPARE(qtError.error, QJsonParseError::DeepNesting);
        QVERIFY(JsonText::parse(nested(JsonText::MaxDepth + 1), &error).isNull());
        QCOMPARE(error, qtError.errorString());
        // A too deep text stops the scan at once, whatever follows.
        QVERIFY(JsonText::parse(nested(100000), &error).isNull());
        // The error is still the one Qt gave for MaxDepth + 1; the text for too deep nesting does
        // not depend on the depth.
        QCOMPARE(error, qtError.errorString());
    }

    // A frame of the kind that ended the server: one small text that repeats
    // a name many times, refused whole; the same names made distinct parse.
    void largeTexts()
    {
        QByteArray repeated = "[{";
        QByteArray distinct = "[{";
        for (int i = 0; i < 200000; ++i)
        {
            // The first round adds no comma, giving [{"a":[1],"a":[1] and so on. Each later round
            // adds 8 bytes, about 1.6 MB in all.
            repeated += (i ? ",\"a\":[1]" : "\"a\":[1]");
            distinct += (i ? "," : "") + QByteArray("\"a") + QByteArray::number(i) + "\":[1]";
        }
        repeated += "}]";
        distinct += "}]";
        QString error;
        QVERIFY(JsonText::parse(repeated, &error).isNull());
        QCOMPARE(error, JsonText::repeatedMemberNameText());
        const QJsonDocument document = JsonText::parse(distinct, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The full count shows that no name was dropped or mistaken for another among 200000
        // similar ones.
        QCOMPARE(document.array().at(0).toObject().size(), 200000);
    }

    // Values at any depth (member names are not values) and nesting are
    // bounded before anything is built; texts within the bounds get Qt's answer.
    void boundsOnValuesAndNesting_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A negative bound means no limit: the rows with -1 are judged by depth alone.
        QTest::addColumn<qint64>("maxValues");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<bool>("parsed");
        // The six are the outer object, the array, 1, "x", the empty object and null. A count
        // equal to the bound still passes.
        QTest::newRow("6 values, bound 6")
            << QByteArray(R"({"a":[1,"x",{}],"b":null})") << qint64(6) << 8 << true;
        QTest::newRow("6 values, bound 5")
            << QByteArray(R"({"a":[1,"x",{}],"b":null})") << qint64(5) << 8 << false;
        // The object itself counts as one, so three members make 4 values.
        QTest::newRow("names are not values")
            << QByteArray(R"({"a":1,"b":2,"c":3})") << qint64(4) << 8 << true;
        QTest::newRow("commas in strings") << QByteArray(R"(["a,b,c,d,e,f"])") << qint64(2) << 8 << true;
        QTest::newRow("depth 3, bound 3") << QByteArray("[[[]]]") << qint64(-1) << 3 << true;
        QTest::newRow("depth 4, bound 3") << QByteArray("[[[{}]]]") << qint64(-1) << 3 << false;
        // A backslash takes the next byte with it: an escaped quote does not
        // end the string, so what follows it is counted as what it is.
        QTest::newRow("escaped quote before depth 4, bound 3")
            << QByteArray("[\"\\\"\",[[[[]]]]]") << qint64(-1) << 3 << false;
        // The array, the string and six numbers are over the bound. If the escaped quote ended the
        // string, the real closing quote would open another one and hide the numbers.
        QTest::newRow("escaped quote before 7 values, bound 6")
            << QByteArray("[\"\\\"\",1,2,3,4,5,6]") << qint64(6) << 8 << false;
        // The string is a single backslash and ends at the next quote. The brackets after it then
        // reach depth 3, which is allowed.
        QTest::newRow("escaped backslash ends the string")
            << QByteArray("[\"\\\\\",[[]]]") << qint64(-1) << 3 << true;
        QTest::newRow("escaped backslash before depth 4, bound 3")
            << QByteArray("[\"a\\\\\",[[[]]]]") << qint64(-1) << 3 << false;
        // Just the array, the string and the 1 count, at depth 1; the brackets inside the string
        // would break the depth bound if they were read as structure.
        QTest::newRow("brackets behind an escaped quote are text")
            << QByteArray("[\"\\\"[[[[{\\\"\",1]") << qint64(3) << 2 << true;
        // With the outer array this is 1000002 values, far over the bound, though the depth is
        // merely 2.
        QTest::newRow("a million empty objects")
            << "[" + QByteArray("{},").repeated(1000000) + "{}]" << qint64(100000) << 64 << false;
    }
    void boundsOnValuesAndNesting()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, maxValues);
        QFETCH(int, maxDepth);
        QFETCH(bool, parsed);
        VexoCore::JsonShape::Bounds bounds;
        bounds.maxValues = maxValues;
        bounds.maxDepth = maxDepth;
        QString error;
        const QJsonDocument doc = VexoCore::JsonText::parse(text, &error, bounds);
        QCOMPARE(!doc.isNull(), parsed);
        QCOMPARE(error.isEmpty(), parsed);
        // Fed in pieces of any size, the verdict is the same.
        VexoCore::JsonShape shape(bounds);
        // Pieces of three bytes cut through strings and escapes. The text ["\"",1 is cut right
        // after the backslash, so the shape has to remember between calls that the next byte is
        // escaped. The minimum keeps the last piece inside the text.
        for (int i = 0; i < text.size(); i += 3)
            shape.feed(text.constData() + i, std::min(3, text.size() - i));
        QCOMPARE(shape.verdict() == VexoCore::JsonShape::Verdict::Within, parsed);
    }
};

QTEST_GUILESS_MAIN(TestJsonText)
#include "tst_jsontext.moc"

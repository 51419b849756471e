#include "vexoCore/MaskedJson.h"
#include "vexoCore/SecretMask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <cmath>
#include <limits>

using VexoCore::MaskedJson;
using VexoCore::SecretMask;

namespace
{
QByteArray qtCompact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A list answer of the given rows, each with a secret and a non-ASCII name.
QJsonObject listAnswer(int rows)
{
    QJsonArray entries;
    for (int i = 0; i < rows; ++i)
        entries.append(QJsonObject{{"id", i + 2},
                                   {"login", QString("cam-%1").arg(i)},
                                   {"name", QString::fromUtf8("Caméra %1 北").arg(i)},
                                   {"password", QString("row-secret-%1").arg(i)}});
    return QJsonObject{{"FN", "devicePassword_saGetList"}, {"RES", true}, {"entries", entries}};
}
} // namespace

class TestSecretMask : public QObject
{
    Q_OBJECT
private slots:
    // A URL's password, and only it, becomes the mask; a mask sent back
    // takes the stored password for the same scheme, user, host and port.
    void urlPasswords_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("masked");
        QTest::newRow("password") << "rtsp://cam:pw@10.0.0.5:554/live"
                                  << "rtsp://cam:***@10.0.0.5:554/live";
        QTest::newRow("'@' and ':' in the password") << "rtsps://cam:p@w:x@host/a?b=c"
                                                     << "rtsps://cam:***@host/a?b=c";
        QTest::newRow("user only") << "rtsp://cam@host/live"
                                   << "rtsp://cam@host/live";
        QTest::newRow("empty password") << "rtsp://cam:@host/live"
                                        << "rtsp://cam:@host/live";
        QTest::newRow("no user-info") << "rtsp://host:554/live"
                                      << "rtsp://host:554/live";
        QTest::newRow("'@' in the path only") << "rtsp://host/a@b"
                                              << "rtsp://host/a@b";
        QTest::newRow("no URL") << "/dev/video0"
                                << "/dev/video0";
    }
    void urlPasswords()
    {
        QFETCH(QString, url);
        QFETCH(QString, masked);
        QCOMPARE(SecretMask::maskUrlPassword(url), masked);
        const QJsonObject answer{{"entries", QJsonArray{QJsonObject{{"source", url}}}},
                                 {"requestParams", QJsonObject{{"values", QJsonObject{{"source", url}}}}}};
        const QJsonObject shown = SecretMask::maskUrlPasswords(answer);
        QCOMPARE(shown.value("entries").toArray().first().toObject().value("source").toString(), masked);
        QCOMPARE(
            shown.value("requestParams").toObject().value("values").toObject().value("source").toString(),
            masked);
    }
    void maskedPasswordSentBack_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("restored"); // empty: refused
        const QString stored = "rtsp://cam:p@w@10.0.0.5:554/live";
        QTest::newRow("as shown") << "rtsp://cam:***@10.0.0.5:554/live" << stored;
        QTest::newRow("another path") << "rtsp://cam:***@10.0.0.5:554/sub"
                                      << "rtsp://cam:p@w@10.0.0.5:554/sub";
        QTest::newRow("scheme case") << "RTSP://cam:***@10.0.0.5:554/live"
                                     << "RTSP://cam:p@w@10.0.0.5:554/live";
        QTest::newRow("another host") << "rtsp://cam:***@10.0.0.6:554/live" << QString();
        QTest::newRow("another port") << "rtsp://cam:***@10.0.0.5:8554/live" << QString();
        QTest::newRow("another user") << "rtsp://root:***@10.0.0.5:554/live" << QString();
        QTest::newRow("another scheme") << "rtsps://cam:***@10.0.0.5:554/live" << QString();
    }
    void maskedPasswordSentBack()
    {
        QFETCH(QString, sent);
        QFETCH(QString, restored);
        QVERIFY(SecretMask::hasMaskedUrlPassword(sent));
        QString result;
        QCOMPARE(SecretMask::restoreUrlPassword(sent, "rtsp://cam:p@w@10.0.0.5:554/live", &result),
                 !restored.isEmpty());
        QCOMPARE(result, restored);
        // A stored URL without a password has nothing to keep.
        QVERIFY(!SecretMask::restoreUrlPassword(sent, "rtsp://10.0.0.5:554/live", &result));
    }

    void masksNestedSecrets()
    {
        QJsonObject inner{{"FN", "device_trGetList"}, {"sign", "admin"}, {"pwd", "p"}, {"SID", "abc"}};
        QJsonObject msg{{"FN", "tcpRelay_trRequest"},
                        {"key", "deadbeef"},
                        {"wrappedMessage", inner},
                        {"list", QJsonArray{QJsonObject{{"password", "x"}, {"access_token", "t"}}}},
                        {"rtpSenderConsumerKey", "{uuid}"},
                        {"source", "rtsp://cam:camsecret@10.0.0.5:554/live"},
                        {"pwdNull", QJsonValue::Null},
                        // A login code typed by the user is text; refusal
                        // and device type codes are numbers.
                        {"values", QJsonObject{{"code", "48213"}, {"codePressed", true}}},
                        {"refusal", QJsonObject{{"code", 10}}},
                        {"cleared", QJsonObject{{"code", ""}}}};
        const QString text = SecretMask::maskedText(msg);
        for (const char* secret : {"deadbeef", "\"p\"", "abc", "\"x\"", "\"t\"", "camsecret", "48213"})
            QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY(text.contains("\"values\":{\"code\":\"***\",\"codePressed\":true}"));
        QVERIFY(text.contains("\"refusal\":{\"code\":10}"));
        QVERIFY(text.contains("\"cleared\":{\"code\":\"\"}"));
        QVERIFY(text.contains("\"source\":\"rtsp://10.0.0.5:554/live\""));
        QVERIFY(text.contains("\"pwdNull\":null"));
        QVERIFY(text.contains("\"sign\":\"admin\""));
        QVERIFY(text.contains("{uuid}"));
        QVERIFY(text.contains("tcpRelay_trRequest"));
    }

    // Every name on the secret-key list, as messages spell it and in other
    // cases, is masked wherever it stands; keys that only look alike are not.
    void everyListedKeyIsMasked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secret");
        for (const char* key : {"SID", "key", "streamKey", "proxyPass", "access_token", "refresh_token",
                                "token", "secret", "passwd", "pwd", "initialPwdHash", "password"})
            QTest::newRow(key) << QString(key) << true;
        for (const char* key : {"ctxProducerKey", "keyframe", "sidebar", "sign", "passage"})
            QTest::newRow(key) << QString(key) << false;
    }
    void everyListedKeyIsMasked()
    {
        QFETCH(QString, key);
        QFETCH(bool, secret);
        for (const QString& spelled : {key, key.toLower(), key.toUpper()})
        {
            QVERIFY2(SecretMask::isSecretKey(spelled) == secret, qPrintable(spelled));
            const QString value = "value-of-" + spelled;
            const QJsonObject message{{"FN", "x_trRequest"},
                                      {spelled, value},
                                      {"wrappedMessage", QJsonObject{{spelled, value}}},
                                      {"list", QJsonArray{QJsonObject{{spelled, value}}}}};
            const QString text = SecretMask::maskedText(message);
            QVERIFY2(text.contains(value) != secret, qPrintable(text));
            QCOMPARE(text.count("\"***\""), secret ? 3 : 0);
            const QByteArray limited = MaskedJson::objectText(message, MaskedJson::NoLimit, nullptr);
            QVERIFY2(limited.contains(value.toUtf8()) != secret, limited.constData());
        }
    }

    // The writer's text is Qt's compact text of the masked value, byte for
    // byte: escapes, non-ASCII, lone surrogates, every kind of number.
    void writerTextIsQtCompactTextOfTheMaskedValue_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("escapes") << QJsonObject{
            {"s", QString::fromUtf8("a\"b\\c/\x01\x1f\x7f\n\t\r\b\f end")}, {"k\"\n", "key escapes"}};
        QTest::newRow("non-ASCII") << QJsonObject{{QString::fromUtf8("ключ"), QString::fromUtf8("é 日本 😀")}};
        QTest::newRow("lone surrogates")
            << QJsonObject{{"hi", QString(QChar(0xD800))}, {"lo", QString("x") + QChar(0xDC00) + "y"}};
        QTest::newRow("numbers") << QJsonObject{{"a", QJsonArray{0,
                                                                 -1,
                                                                 1.5,
                                                                 1e20,
                                                                 qint64(9007199254740993LL),
                                                                 1e-7,
                                                                 -0.0,
                                                                 0.1,
                                                                 123456789012.0,
                                                                 std::numeric_limits<qint64>::max(),
                                                                 std::numeric_limits<qint64>::min(),
                                                                 1e300,
                                                                 5e-324,
                                                                 4294967296.0,
                                                                 7,
                                                                 -45,
                                                                 120,
                                                                 1000,
                                                                 100000,
                                                                 1e15,
                                                                 1797101516227LL,
                                                                 qint64(9007199254740991LL),
                                                                 -9007199254740991.0,
                                                                 9007199254740992.0,
                                                                 18014398509481984.0,
                                                                 1e16,
                                                                 1e18,
                                                                 -9223372036854775808.0,
                                                                 1e21,
                                                                 0.5e-3}}};
        QTest::newRow("parsed numbers")
            << QJsonDocument::fromJson("{\"a\":[1e15,1.0e15,100000.0,1e300,9007199254740993,1e16,-0.0,2.50,"
                                       "-9223372036854775808,9223372036854775807,123456789012345678901]}")
                   .object();
        QTest::newRow("not finite") << QJsonObject{{"nan", std::nan("")},
                                                   {"inf", std::numeric_limits<double>::infinity()}};
        QTest::newRow("nesting") << QJsonObject{
            {"e", QJsonArray{QJsonArray{}, QJsonObject{}, QJsonValue()}},
            {"b", true},
            {"f", false},
            {"o", QJsonObject{{"deep", QJsonArray{QJsonObject{{"x", 1}}}}}}};
        QTest::newRow("secrets") << QJsonObject{
            {"SID", "abc"},
            {"wrappedMessage", QJsonObject{{"pwd", "p"}, {"list", QJsonArray{QJsonObject{{"token", 5}}}}}},
            {"proxyPass", QJsonValue::Null},
            {"url", "rtmp://u:p@host/app"},
            {"entry", QJsonObject{{"code", "7731"}, {"Code", 2}}}};
        QTest::newRow("list answer") << listAnswer(50);
    }
    void writerTextIsQtCompactTextOfTheMaskedValue()
    {
        QFETCH(QJsonObject, object);
        const QByteArray expected = qtCompact(SecretMask::maskJson(object));
        bool cut = true;
        QCOMPARE(MaskedJson::objectText(object, MaskedJson::NoLimit, &cut), expected);
        QVERIFY(!cut);
        QCOMPARE(SecretMask::maskedText(object), QString::fromUtf8(expected));
        // A limit the text fits in changes nothing.
        QCOMPARE(MaskedJson::objectText(object, expected.size(), &cut), expected);
        QVERIFY(!cut);
    }

    // With a limit the text is the start of the full one, never ending inside
    // a character; only a text longer than the limit counts as cut.
    void limitedTextIsTheStartOfTheFullText()
    {
        const QJsonObject object = listAnswer(1000);
        const QByteArray full = qtCompact(SecretMask::maskJson(object));
        const int accent = full.indexOf(QByteArray::fromHex("c3a9"));  // first "é"
        const int north = full.indexOf(QByteArray::fromHex("e58c97")); // first "北"
        QVERIFY(accent > 0 && north > accent);
        const QList<QPair<int, QByteArray>> cases = {
            {0, QByteArray()},
            {1, "{"},
            {accent + 1, full.left(accent)},     // inside the two bytes of "é"
            {accent + 2, full.left(accent + 2)}, // just after it
            {north + 1, full.left(north)},
            {north + 2, full.left(north)},
            {north + 3, full.left(north + 3)},
            {full.size() - 1, full.left(full.size() - 1)},
        };
        for (const auto& c : cases)
        {
            bool cut = false;
            const QByteArray text = MaskedJson::objectText(object, c.first, &cut);
            QVERIFY2(text == c.second, qPrintable(QString("limit %1").arg(c.first)));
            QVERIFY(cut);
            QVERIFY(!text.contains("row-secret-"));
        }
    }

    void stripsUserInfo_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rtsp login") << "rtsp://admin:secret@10.0.0.5:554/live"
                                    << "rtsp://10.0.0.5:554/live";
        QTest::newRow("at in password") << "rtsp://u:p@ss@host/x"
                                        << "rtsp://host/x";
        QTest::newRow("no user info") << "rtsp://127.0.0.1/abc"
                                      << "rtsp://127.0.0.1/abc";
        QTest::newRow("at in path only") << "http://host/a@b"
                                         << "http://host/a@b";
        QTest::newRow("file path") << "/home/u/video.mp4"
                                   << "/home/u/video.mp4";
    }
    void stripsUserInfo()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(SecretMask::stripUrlUserInfo(url), expected);
    }
};

QTEST_GUILESS_MAIN(TestSecretMask)
#include "tst_secretmask.moc"

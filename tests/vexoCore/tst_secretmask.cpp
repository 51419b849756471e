#include "vexoCore/SecretMask.h"

#include <QJsonArray>
#include <QtTest>

using VexoCore::SecretMask;

class TestSecretMask : public QObject
{
    Q_OBJECT
private slots:
    void masksNestedSecrets()
    {
        QJsonObject inner{{"FN", "device_trGetList"}, {"sign", "admin"}, {"pwd", "p"}, {"SID", "abc"}};
        QJsonObject msg{{"FN", "tcpRelay_trRequest"},
                        {"key", "deadbeef"},
                        {"wrappedMessage", inner},
                        {"list", QJsonArray{QJsonObject{{"password", "x"}, {"access_token", "t"}}}},
                        {"rtpSenderConsumerKey", "{uuid}"},
                        {"pwdNull", QJsonValue::Null}};
        const QString text = SecretMask::maskedText(msg);
        for (const char* secret : {"deadbeef", "\"p\"", "abc", "\"x\"", "\"t\""})
            QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY(text.contains("\"sign\":\"admin\""));
        QVERIFY(text.contains("{uuid}"));
        QVERIFY(text.contains("tcpRelay_trRequest"));
    }

    void stripsUserInfo_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rtsp login") << "rtsp://admin:secret@10.0.0.5:554/live" << "rtsp://10.0.0.5:554/live";
        QTest::newRow("at in password") << "rtsp://u:p@ss@host/x" << "rtsp://host/x";
        QTest::newRow("no user info") << "rtsp://127.0.0.1/abc" << "rtsp://127.0.0.1/abc";
        QTest::newRow("at in path only") << "http://host/a@b" << "http://host/a@b";
        QTest::newRow("file path") << "/home/u/video.mp4" << "/home/u/video.mp4";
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

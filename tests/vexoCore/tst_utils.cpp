#include "vexoCore/JsonText.h"
#include "vexoCore/Utils.h"

#include <QJsonArray>
#include <QtTest>

using VexoCore::Utils;

class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Moscow");
        tzset();
    }

    void pwdHashOfEmpty()
    {
        QCOMPARE(Utils::getPwdHash(""),
                 QString("cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"));
    }

    void uuidAndRandomTexts()
    {
        const QString uuid = Utils::generateUUID();
        QCOMPARE(uuid.size(), 38);
        QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                    .match(uuid)
                    .hasMatch());
        QCOMPARE(Utils::randomString(0), QString());
        QCOMPARE(Utils::randomString(-3), QString());
        const QString key = Utils::randomString(8);
        QVERIFY(QRegularExpression("^[A-Za-z0-9]{8}$").match(key).hasMatch());
        QVERIFY(Utils::randomString(32) != Utils::randomString(32)); // not clock-seeded
        QVERIFY(QRegularExpression("^[1-9]{12}$").match(Utils::randomStringNumber(12)).hasMatch());
    }

    void formats_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("offset +180") << Utils::offset2Format(180) << "+03:00";
        QTest::newRow("offset -330") << Utils::offset2Format(-330) << "-05:30";
        QTest::newRow("offset 0") << Utils::offset2Format(0) << "00:00";
        QTest::newRow("timer 3661") << Utils::seconds2TimerStirng(3661) << "01:01:01";
        QTest::newRow("timer 360000") << Utils::seconds2TimerStirng(360000) << "100:00:00";
        QTest::newRow("prepare intervals")
            << Utils::prepareTimeIntervals(" 8:00 - 12:00 ;;") << "8:00-12:00;";
        QTest::newRow("prepare empty") << Utils::prepareTimeIntervals("") << ";";
        QTest::newRow("offsetFromUtc Moscow") << Utils::offsetFromUtc() << "180";
    }
    void formats()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void correctUtcDate()
    {
        qint64 m = 1000;
        QVERIFY(Utils::correctUTCDate(m, 180, 0));
        QCOMPARE(m, 1000 + 3 * 3600 * 1000LL);
    }

    void localDateTime2UTCmsec_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("shortYear");
        QTest::addColumn<QString>("expected"); // msecs text, or "throw:<fragment>"
        const qint64 dec31 = QDateTime(QDate(2019, 12, 31), QTime(20, 59), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("short year offset 180") << "31.12.19"
                                               << "23:59" << qint64(180) << true << QString::number(dec31);
        QTest::newRow("long year utc")
            << "01.02.2020"
            << "7:05" << qint64(0) << false
            << QString::number(QDateTime(QDate(2020, 2, 1), QTime(7, 5), Qt::UTC).toMSecsSinceEpoch());
        QTest::newRow("two date parts")
            << "1.2"
            << "10:00" << qint64(0) << true << "throw:, date: '1.2', time: '10:00'";
        QTest::newRow("30 February") << "30.02.20"
                                     << "10:00" << qint64(0) << true << "throw:, !dt.isValid()";
        QTest::newRow("bad time") << "01.02.20"
                                  << "25:00" << qint64(0) << true << "throw:, time: '25:00'";
        QTest::newRow("one time part") << "01.02.20"
                                       << "10" << qint64(0) << true << "throw:, time: '10'";
    }
    void localDateTime2UTCmsec()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(qint64, offset);
        QFETCH(bool, shortYear);
        QFETCH(QString, expected);
        Utils u;
        if (expected.startsWith("throw:"))
        {
            try
            {
                u.localDateTime2UTCmsec(date, time, offset, shortYear);
                QFAIL("no throw");
            }
            catch (const std::runtime_error& e)
            {
                QVERIFY2(QString(e.what()).contains(expected.mid(6)), e.what());
            }
        }
        else
            QCOMPARE(u.localDateTime2UTCmsec(date, time, offset, shortYear), expected);
    }

    void utcmsec2LocalDateTime()
    {
        Utils u;
        // Today, yesterday and tomorrow are the caller's: asked again when
        // midnight passed while asking.
        QDate day;
        QString today, yesterday, tomorrow;
        do
        {
            day = QDate::currentDate();
            today = u.utcmsec2LocalDateTime(QDateTime(day, QTime(10, 15)).toMSecsSinceEpoch());
            yesterday = u.utcmsec2LocalDateTime(QDateTime(day.addDays(-1), QTime(9, 5)).toMSecsSinceEpoch());
            tomorrow = u.utcmsec2LocalDateTime(QDateTime(day.addDays(1), QTime(9, 5)).toMSecsSinceEpoch());
        } while (QDate::currentDate() != day);
        QCOMPARE(today, QString("10:15"));
        QCOMPARE(yesterday, QString("yesterday, 09:05"));
        QCOMPARE(tomorrow, QString("tomorrow, 09:05"));
        const QDateTime old(QDate(2001, 3, 4), QTime(5, 6));
        QCOMPARE(u.utcmsec2LocalDateTime(old.toMSecsSinceEpoch()), old.toString("dd MMM yyyy, hh:mm"));
        QCOMPARE(u.utcmsec2LocalDateTime(old.toMSecsSinceEpoch(), "yyyy-MM-dd hh:mm"),
                 QString("2001-03-04 05:06"));
        // Moscow is UTC+3 all year.
        QCOMPARE(u.utcmsec2LocalDateTime(0, "hh:mm"), QString("03:00"));
    }

    void timeIntervals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("increase");
        QTest::addColumn<bool>("throws");
        QTest::newRow("ok increasing") << "8:00-12:00;13:00-18:00;" << true << false;
        QTest::newRow("decreasing checked") << "12:00-8:00" << true << true;
        QTest::newRow("decreasing unchecked") << "12:00-8:00" << false << false;
        QTest::newRow("25:00 checked") << "8:00-25:00" << true << true;
        QTest::newRow("25:00 unchecked") << "8:00-25:00" << false << true;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("equal times") << "8:00-8:00" << true << false;
    }
    void timeIntervals()
    {
        QFETCH(QString, text);
        QFETCH(bool, increase);
        QFETCH(bool, throws);
        bool threw = false;
        try
        {
            QCOMPARE(Utils::checkTimeIntervals(text, increase), qint64(0));
        }
        catch (const std::runtime_error& e)
        {
            threw = true;
            QVERIFY(QString(e.what()).contains(
                QString("value: '%1', useIncreaseCheck: '%2'").arg(text).arg(increase ? 1 : 0)));
        }
        QCOMPARE(threw, throws);
    }

    void parseUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("expected"); // IP, PROTOCOL, PORT, LOGIN, PASSWORD, OPTIONS
        QTest::newRow("full") << "rtsp://admin:secret@192.168.1.10:554/stream1"
                              << QStringList{"192.168.1.10", "rtsp", "554", "admin", "secret", "stream1"};
        QTest::newRow("empty") << "" << QStringList{"", "", "", "", "", ""};
        // A password of digits is the password, not the address.
        QTest::newRow("digit password")
            << "rtsp://admin:12345@192.168.1.10:554/stream1"
            << QStringList{"192.168.1.10", "rtsp", "554", "admin", "12345", "stream1"};
        // Only what stands before "@" is a login: a path or a host name never is.
        QTest::newRow("path, no login")
            << "rtsp://127.0.0.1:8555/live" << QStringList{"127.0.0.1", "rtsp", "8555", "", "", "live"};
        QTest::newRow("deep path") << "rtsp://10.0.0.7/Streaming/Channels/101?transport=tcp"
                                   << QStringList{"10.0.0.7", "rtsp", "",
                                                  "",         "",     "Streaming/Channels/101?transport=tcp"};
        QTest::newRow("host name") << "rtsp://cam-gate.local:554/h264"
                                   << QStringList{"cam-gate.local", "rtsp", "554", "", "", "h264"};
        QTest::newRow("login, no password") << "rtsp://viewer@192.168.1.11/ch0"
                                            << QStringList{"192.168.1.11", "rtsp", "", "viewer", "", "ch0"};
        QTest::newRow("at and colon in password")
            << "rtsp://admin:p@ss:w0rd@192.168.1.12:10554/s"
            << QStringList{"192.168.1.12", "rtsp", "10554", "admin", "p@ss:w0rd", "s"};
        QTest::newRow("no protocol") << "192.168.1.13:554/live"
                                     << QStringList{"192.168.1.13", "", "554", "", "", "live"};
        QTest::newRow("address only")
            << "rtsp://192.168.1.14" << QStringList{"192.168.1.14", "rtsp", "", "", "", ""};
        QTest::newRow("one slash") << "http:/192.168.1.15:8080/video.mjpg"
                                   << QStringList{"192.168.1.15", "http", "8080", "", "", "video.mjpg"};
        QTest::newRow("protocol being typed") << "rtsp" << QStringList{"", "rtsp", "", "", "", ""};
        QTest::newRow("IPv6 with port")
            << "rtsp://[fe80::1]:554/live" << QStringList{"[fe80::1]", "rtsp", "554", "", "", "live"};
    }
    void parseUrl()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, expected);
        const QJsonObject r = Utils::parseUrl(url);
        QCOMPARE(r.size(), 6);
        const QStringList keys{"IP", "PROTOCOL", "PORT", "LOGIN", "PASSWORD", "OPTIONS"};
        for (int i = 0; i < keys.size() - 1; ++i)
            QCOMPARE(r.value(keys[i]).toString(), expected[i]);
        // OPTIONS holds the rest of the text; it starts with what is expected.
        QVERIFY2(r.value("OPTIONS").toString().startsWith(expected.last()),
                 qPrintable(r.value("OPTIONS").toString()));
        QCOMPARE(r.value("OPTIONS").toString().isEmpty(), expected.last().isEmpty());
    }

    void distributionAndFilters()
    {
        QCOMPARE(Utils::descreteDistribution({}), QString());
        QCOMPARE(Utils::descreteDistribution({{"only", 2.0}}), QString("only"));

        QJsonObject filter;
        Utils::appendDtUpdate2WhereCondition(filter, 1234);
        const QJsonArray where = filter.value("where").toArray();
        QCOMPARE(where.size(), 1);
        const QJsonObject expr = where.at(0).toObject().value("expressions").toArray().at(0).toObject();
        QCOMPARE(expr.value("role").toString(), QString("dtUpdate"));
        QCOMPARE(expr.value("operation").toString(), QString(">"));
        QCOMPARE(expr.value("value").toDouble(), 1234.0);

        const QJsonArray two =
            VexoCore::JsonText::parse(
                VexoCore::whereConditionFor2Fields("onvifUID", "u1", "rstIdOwner", "2").toUtf8())
                .array();
        const QJsonArray exprs = two.at(0).toObject().value("expressions").toArray();
        QCOMPARE(exprs.size(), 2);
        QCOMPARE(exprs.at(1).toObject().value("value").toString(), QString("2"));

        QJsonObject target{{"a", 1}};
        Utils::attachInnerFileds(QJsonObject{{"_r", 5}, {"b", 2}}, target);
        QCOMPARE(target, (QJsonObject{{"a", 1}, {"_r", 5}}));
    }

    void hourAndDay()
    {
        const quint64 left = Utils::msecsToEndOfHour();
        QVERIFY(left < 3600000ULL);
        QCOMPARE(Utils::msecsSinceStartOfDay(QDateTime(QDate(2020, 1, 1), QTime(1, 0, 0, 5))), 3600005);
        QCOMPARE(Utils::msecsSinceStartOfDay(QDateTime()), 0);
        QCOMPARE(Utils::addYears2DateTime(QDateTime(QDate(2020, 2, 29), QTime(12, 0)).toMSecsSinceEpoch(), 1),
                 QDateTime(QDate(2021, 2, 28), QTime(12, 0)).toMSecsSinceEpoch());
    }
};

QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"

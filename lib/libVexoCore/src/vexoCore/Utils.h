#pragma once
// Small helpers shared by both programs: password hash, identifiers, random
// texts, date/time conversions, time-interval texts, a weighted pick, a
// camera-URL splitter and "where" filter builders. Static functions may run on
// any thread; descreteDistribution is used from one thread only. QML calls the
// invokable ones through a Utils object owned by the client.
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

namespace VexoCore
{
class Utils : public QObject
{
    Q_OBJECT
public:
    explicit Utils(QObject* parent = nullptr);

    Q_INVOKABLE static QString getSHA512(const QString& data);
    Q_INVOKABLE static QString getPwdHash(const QString& data);
    Q_INVOKABLE static QString offset2Format(const qint64& offset);
    Q_INVOKABLE static QString descreteDistribution(const QMap<QString, QVariant>& abs_weights);
    Q_INVOKABLE static qint64 addYears2DateTime(qint64 value, int nyears);
    Q_INVOKABLE QString localDateTime2UTCmsec(const QString& date, const QString& time,
                                              const qint64& offset_minutes = 0, bool is_short_year = true);
    Q_INVOKABLE QString utcmsec2LocalDateTime(const qint64& epoch, QString format = QString());
    Q_INVOKABLE static QString generateUUID();
    Q_INVOKABLE static QJsonObject parseUrl(const QString& url);
    Q_INVOKABLE static int msecsSinceStartOfDay(const QDateTime& value);
    Q_INVOKABLE static quint64 msecsToEndOfHour();

    static QString randomString(int n);
    static QString randomStringNumber(int n);
    static QString appendCurrentTime2String(const QString& text);
    static QString seconds2TimerStirng(qint64 seconds);
    static QString offsetFromUtc();
    static bool correctUTCDate(qint64& msecs, const qint64& firstOffset, const qint64& secondOffset);
    static qint64 checkTimeIntervals(const QString& text, bool useIncreaseCheck);
    static QString prepareTimeIntervals(const QString& text);
    static void appendDtUpdate2WhereCondition(QJsonObject& filter, qint64 msecs);
    static void attachInnerFileds(const QJsonObject& source, QJsonObject& target);

protected:
    virtual QDateTime currentDateTime() const;
};

// JSON text of a "where" filter selecting rows with nameA = valA and nameB = valB.
QString whereConditionFor2Fields(const QString& nameA, const QString& valA, const QString& nameB,
                                 const QString& valB);
} // namespace VexoCore

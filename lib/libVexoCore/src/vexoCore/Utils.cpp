#include "vexoCore/Utils.h"

#include "vexoCore/Location.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <random>
#include <stdexcept>
#include <vector>

namespace VexoCore
{
Utils::Utils(QObject* parent) : QObject(parent) {}

QString Utils::getSHA512(const QString& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data.toUtf8(), QCryptographicHash::Sha512).toHex());
}

QString Utils::getPwdHash(const QString& data) { return getSHA512(data); }

QString Utils::generateUUID() { return QUuid::createUuid().toString(); }

namespace
{
QString randomFrom(const QString& alphabet, int n)
{
    QString result;
    if (n <= 0)
        return result;
    result.reserve(n);
    QRandomGenerator* gen = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        result.append(alphabet.at(static_cast<int>(gen->bounded(static_cast<quint32>(alphabet.size())))));
    return result;
}
} // namespace

QString Utils::randomString(int n)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    return randomFrom(alphabet, n);
}

QString Utils::randomStringNumber(int n)
{
    static const QString alphabet = QStringLiteral("123456789");
    return randomFrom(alphabet, n);
}

QString Utils::appendCurrentTime2String(const QString& text)
{
    QThread::msleep(1);
    return text + "_" + QTime::currentTime().toString("hh:mm:ss.zzz");
}

QString Utils::seconds2TimerStirng(qint64 seconds)
{
    const int s = static_cast<int>(seconds);
    return QString("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString Utils::offsetFromUtc()
{
    return QString::number(QDateTime::currentDateTime().offsetFromUtc() / 60);
}

QString Utils::offset2Format(const qint64& offset)
{
    const QString sign = offset < 0 ? "-" : (offset > 0 ? "+" : "");
    const qint64 a = offset < 0 ? -offset : offset;
    return QString("%1%2:%3").arg(sign).arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0'));
}

bool Utils::correctUTCDate(qint64& msecs, const qint64& firstOffset, const qint64& secondOffset)
{
    msecs += (firstOffset - secondOffset) * 60000;
    return true;
}

qint64 Utils::addYears2DateTime(qint64 value, int nyears)
{
    return QDateTime::fromMSecsSinceEpoch(value).addYears(nyears).toMSecsSinceEpoch();
}

int Utils::msecsSinceStartOfDay(const QDateTime& value)
{
    return value.time().isValid() ? value.time().msecsSinceStartOfDay() : 0;
}

quint64 Utils::msecsToEndOfHour()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QTime t = now.time();
    const QDateTime end(now.date(), QTime(t.hour(), 59, 59, 999), Qt::UTC);
    return static_cast<quint64>(now.msecsTo(end));
}

QString Utils::localDateTime2UTCmsec(const QString& date, const QString& time, const qint64& offset_minutes,
                                     bool is_short_year)
{
    const auto fail = [&]() {
        return std::runtime_error(
            QString("%1, date: '%2', time: '%3'").arg(VEXO_LOCATION, date, time).toStdString());
    };
    const QStringList d = date.split('.', Qt::KeepEmptyParts);
    if (d.size() != 3)
        throw fail();
    int year = d.at(2).toInt();
    if (is_short_year)
        year += 2000;
    const QDate qd(year, d.at(1).toInt(), d.at(0).toInt());
    if (!qd.isValid())
        throw std::runtime_error(QString("%1, !dt.isValid()").arg(VEXO_LOCATION).toStdString());
    QStringList t = time.split(':', Qt::KeepEmptyParts);
    if (t.size() == 2)
        t.append("0");
    if (t.size() != 3)
        throw fail();
    const QTime qt(t.at(0).toInt(), t.at(1).toInt(), t.at(2).toInt());
    if (!qt.isValid())
        throw fail();
    const QDateTime dt(qd, qt, Qt::OffsetFromUTC, static_cast<int>(offset_minutes * 60));
    if (!dt.isValid())
        throw fail();
    return QString::number(dt.toMSecsSinceEpoch());
}

QDateTime Utils::currentDateTime() const { return QDateTime(); }

QString Utils::utcmsec2LocalDateTime(const qint64& epoch, QString format)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(epoch).toLocalTime();
    if (!format.isEmpty())
        return dt.toString(format);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = dt.date();
    const QDate today = now.date();
    if (d == today)
        return dt.toString("hh:mm");
    if (d == today.addDays(-1))
        return tr("yesterday, ") + dt.toString("hh:mm");
    if (d == today.addDays(1))
        return tr("tomorrow, ") + dt.toString("hh:mm");
    if (d.year() == today.year())
        return dt.toString("dd MMM hh:mm");
    return dt.toString("dd MMM yyyy, hh:mm");
}

QString Utils::prepareTimeIntervals(const QString& text)
{
    QString s = text.simplified();
    s.remove(QRegularExpression("\\s"));
    s.remove(QRegularExpression(";*$"));
    return s + ";";
}

qint64 Utils::checkTimeIntervals(const QString& text, bool useIncreaseCheck)
{
    const QStringList parts = text.split(QRegularExpression("[- ;]"), Qt::SkipEmptyParts);
    QTime previous(0, 0, 0, 0);
    for (const QString& part : parts)
    {
        const QTime t = QTime::fromString(part, "h:mm");
        if (!t.isValid() || (useIncreaseCheck && t < previous))
            throw std::runtime_error(QString("%1, value: '%2', useIncreaseCheck: '%3'")
                                         .arg(VEXO_LOCATION, text, useIncreaseCheck ? "1" : "0")
                                         .toStdString());
        previous = t;
    }
    return 0;
}

QString Utils::descreteDistribution(const QMap<QString, QVariant>& abs_weights)
{
    if (abs_weights.isEmpty())
        return QString();
    static std::mt19937 engine; // default seed 5489, never reseeded
    std::vector<double> weights;
    QStringList names;
    for (auto it = abs_weights.cbegin(); it != abs_weights.cend(); ++it)
    {
        names.append(it.key());
        weights.push_back(it.value().toDouble());
    }
    std::discrete_distribution<int> dist(weights.begin(), weights.end());
    return names.at(dist(engine));
}

QJsonObject Utils::parseUrl(const QString& url)
{
    // [protocol:// or protocol:/][login[:password]@]address[:port][/options]
    QString rest = url.simplified();
    QString protocol;
    static const QRegularExpression protocolRe(QStringLiteral(R"(^([a-zA-Z]*)(://|:/|$))"));
    const QRegularExpressionMatch protocolMatch = protocolRe.match(rest);
    if (protocolMatch.hasMatch())
    {
        protocol = protocolMatch.captured(1);
        rest.remove(0, protocolMatch.capturedLength(0));
    }
    const int slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash < 0 ? rest : rest.left(slash);
    QString options = slash < 0 ? QString() : rest.mid(slash + 1);
    while (!options.isEmpty() && QStringLiteral("./:@").contains(options.at(0)))
        options.remove(0, 1);

    // Only the part before the address's "@" names a login: a path or an
    // address alone never does.
    QString login;
    QString password;
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
    {
        const QString userInfo = authority.left(at);
        authority.remove(0, at + 1);
        const int colon = userInfo.indexOf(QLatin1Char(':'));
        login = colon < 0 ? userInfo : userInfo.left(colon);
        password = colon < 0 ? QString() : userInfo.mid(colon + 1);
    }
    QString port;
    static const QRegularExpression portRe(QStringLiteral(R"(:(\d*)$)"));
    const QRegularExpressionMatch portMatch = portRe.match(authority);
    if (portMatch.hasMatch())
    {
        port = portMatch.captured(1);
        authority.chop(portMatch.capturedLength(0));
    }
    return QJsonObject{{"IP", authority}, {"PROTOCOL", protocol}, {"PORT", port},
                       {"LOGIN", login},  {"PASSWORD", password}, {"OPTIONS", options}};
}

void Utils::appendDtUpdate2WhereCondition(QJsonObject& filter, qint64 msecs)
{
    const QJsonObject expression{
        {"role", "dtUpdate"}, {"operation", ">"}, {"value", msecs}, {"condition", "and"}};
    QJsonArray where = filter.value("where").toArray();
    where.append(QJsonObject{{"condition", "and"}, {"expressions", QJsonArray{expression}}});
    filter.insert("where", where);
}

void Utils::attachInnerFileds(const QJsonObject& source, QJsonObject& target)
{
    for (auto it = source.constBegin(); it != source.constEnd(); ++it)
    {
        if (it.key().startsWith(QLatin1Char('_')))
            target.insert(it.key(), it.value());
    }
}

QString whereConditionFor2Fields(const QString& nameA, const QString& valA, const QString& nameB, const QString& valB)
{
    QString text = QStringLiteral(R"([
    {
        "condition": "and",
        "expressions": [
            {"role": "nameA", "operation": "=", "value": "valA", "condition": "and"},
            {"role": "nameB", "operation": "=", "value": "valB", "condition": "and"}
        ]
    }
])");
    text.replace("nameA", nameA);
    text.replace("valA", valA);
    text.replace("nameB", nameB);
    text.replace("valB", valB);
    return text;
}
} // namespace VexoCore

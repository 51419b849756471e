/*
 * Turns a time span into UTC day names and counts recordings exactly one folder level below a base
 * path.
 */
#include "DayFolders.h"

#include <QDateTime>
#include <QDir>

namespace PipelineTest
{
QStringList DayFolders::between(qint64 fromMs, qint64 toMs)
{
    QStringList days;
    const QDate last = QDateTime::fromMSecsSinceEpoch(toMs, Qt::UTC).date();
    // Both ends count: 23:59 to 00:01 UTC gives two names, while a toMs on an earlier day gives
    // none.
    for (QDate day = QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC).date(); day <= last;
         day = day.addDays(1))
        days << day.toString("yyyy_MM_dd");
    return days;
}

int DayFolders::flvFiles(const QString& base)
{
    int count = 0;
    for (const QString& day : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += QDir(base + "/" + day).entryList({"*.flv"}, QDir::Files).size();
    return count;
}
} // namespace PipelineTest

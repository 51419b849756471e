#pragma once
// The recorders file each recording under the UTC day it was opened
// ("yyyy_MM_dd"). A test that runs across midnight sees two such days, so it
// asks for the days of a time span instead of today's. Thread: any; no state.
#include <QString>
#include <QStringList>

namespace PipelineTest
{
class DayFolders
{
public:
    // Names of every UTC day from fromMs to toMs (milliseconds since the
    // epoch), oldest first.
    static QStringList between(qint64 fromMs, qint64 toMs);
    // Number of *.flv files in all day folders under base.
    static int flvFiles(const QString& base);
};
} // namespace PipelineTest

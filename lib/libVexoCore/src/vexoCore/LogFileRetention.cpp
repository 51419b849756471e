/*
 * Supplies a daily spdlog sink that limits how many dated log files its folder holds. Whenever the
 * sink opens a file, its handler passes that file's folder and name to prune, which deletes the
 * oldest other files and then lets the caller's callback run. Files are recognised and ordered by
 * their names alone; modification times play no part. A bound of 0 switches the pruning off
 * throughout.
 */
#include "vexoCore/LogFileRetention.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <spdlog/spdlog.h>

namespace VexoCore
{
namespace
{
// Group 1 is the start of the run, group 2 the day the file holds. Digits are checked for their
// number, not their range, so month 99 matches too.
const QRegularExpression& nameForm()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4}_\d{2}_\d{2} \d{2}_\d{2}_\d{2})_(\d{4}-\d{2}-\d{2})\.txt$)"));
    return re;
}

// Newest last: by the day the file holds, then by the start of its run.
QString ageKey(const QString& name)
{
    // "2024_01_05 08_00_00_2024-01-07.txt" gives "2024-01-07 2024_01_05 08_00_00". All fields have
    // a fixed width and run from year down to second, so comparing the keys as text compares the
    // times.
    const auto m = nameForm().match(name);
    return m.captured(2) + QLatin1Char(' ') + m.captured(1);
}
} // namespace

bool LogFileRetention::isLogFileName(const QString& name)
{
    return nameForm().match(name).hasMatch();
}

int LogFileRetention::maxFilesSetting()
{
    const auto& settings = SpSingleton<SettingsSimple>::handle();
    if (settings.isNull())
        return DefaultMaxFiles;
    bool ok = false;
    const int value = settings->value("log/maxFiles", DefaultMaxFiles).toInt(&ok);
    if (!ok)
        return DefaultMaxFiles;
    // A negative setting becomes 0, the value that dailySink and prune take as no bound.
    return std::max(0, value);
}

std::shared_ptr<spdlog::sinks::daily_file_sink_mt>
LogFileRetention::dailySink(const QString& filePath, int maxFiles,
                            std::function<void(const spdlog::filename_t&)> opened)
{
    // The sink's constructor already opens the first file, so pruning and the opened callback run
    // once before dailySink returns.
    spdlog::file_event_handlers handlers;
    if (maxFiles > 0 || opened)
    {
        // Both values are captured by copy because the sink keeps the handler long after this call
        // has ended.
        handlers.after_open = [maxFiles, opened](const spdlog::filename_t& name, std::FILE*)
        {
            if (maxFiles > 0)
            {
                const QFileInfo info(QString::fromStdString(name));
                prune(info.absolutePath(), info.fileName(), maxFiles);
            }
            if (opened)
                opened(name);
        };
    }
    // The library's own file bound knows only the names of this run.
    return std::make_shared<spdlog::sinks::daily_file_sink_mt>(filePath.toStdString(), 0, 0, false, 0,
                                                               handlers);
}

QStringList LogFileRetention::prune(const QString& folder, const QString& keep, int maxFiles)
{
    QStringList removed;
    if (maxFiles <= 0)
        return removed;
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
    {
        if (name != keep && isLogFileName(name))
            names << name;
    }
    // The open file is one of the kept files.
    const int others = maxFiles - (QFile::exists(folder + QLatin1Char('/') + keep) ? 1 : 0);
    if (names.size() <= others)
        return removed;
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return ageKey(a) < ageKey(b); });
    // With maxFiles 3, the open file present and 5 other log files, others is 2 and excess is 3:
    // the three oldest go and three files remain, the open one among them.
    const int excess = names.size() - std::max(0, others);
    // The list is sorted oldest first. A file that cannot be removed is not made up for by a newer
    // one, so the folder may stay above the bound until a later opening tries again.
    for (int i = 0; i < excess; ++i)
    {
        // Runs inside the file sink: a failure goes to the console logger only.
        if (QFile::remove(folder + QLatin1Char('/') + names.at(i)))
            removed << names.at(i);
        else
            spdlog::warn("Failed to remove the old log file '{}'",
                         (folder + "/" + names.at(i)).toStdString());
    }
    return removed;
}
} // namespace VexoCore

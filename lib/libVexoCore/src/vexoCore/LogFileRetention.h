#pragma once
// Keeps the daily log files of a folder to a bounded number. The files are
// named "<start yyyy_MM_dd hh_mm_ss>_<yyyy-MM-dd>.txt" (the program's start
// time, then the day the file holds); every start makes new names, so the
// bound counts the files of all runs. Whenever the daily sink opens a file
// (at start-up and at each midnight) the oldest files beyond the bound are
// removed; the open file and files named otherwise are never touched.
// Thread: the sink's, under its lock; static functions only.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <spdlog/sinks/daily_file_sink.h>

namespace VexoCore
{
class LogFileRetention
{
public:
    // Files kept when the setting "log/maxFiles" is missing or not a number.
    static constexpr int DefaultMaxFiles = 30;

    // "log/maxFiles" read with its default (never written): a number above 0
    // is the bound, 0 or below keeps every file.
    static int maxFilesSetting();

    // The daily file sink on filePath, rotating at 00:00, appending to an
    // existing file, pruning the folder to maxFiles (0: no bound) at each
    // open; opened (when given) is told the name of each file it opens.
    static std::shared_ptr<spdlog::sinks::daily_file_sink_mt>
    dailySink(const QString& filePath, int maxFiles,
              std::function<void(const spdlog::filename_t&)> opened = nullptr);

    // Removes the oldest daily log files of the folder so that at most
    // maxFiles remain, keeping the file named keep; returns the removed names.
    static QStringList prune(const QString& folder, const QString& keep, int maxFiles);

    // True for a name of the daily log file form above.
    static bool isLogFileName(const QString& name);
};
} // namespace VexoCore

/*
 * Formats a line to learn its size, compares that with the bytes counted for the open file, and
 * hands the line to a daily sink made at the first line. Two flags remember which kinds of line
 * are being dropped, and a day number says when that ends. The count is shared with the daily
 * sink's open callback, which resets it during the log call; sizes are therefore added after
 * logging, since the reset would wipe out an earlier addition.
 */
#include "vexoCore/CappedFileSink.h"

#include "vexoCore/Log.h"
#include "vexoCore/LogFileRetention.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QDir>
#include <QFileInfo>
#include <spdlog/pattern_formatter.h>

namespace VexoCore
{
namespace
{
// Numbers a local calendar day: 1 March 2024 gives 124 * 1000 + 60 = 124060. The day of the year
// stays below 1000, so two dates never share a number.
int dayOf(spdlog::log_clock::time_point time)
{
    const std::time_t t = spdlog::log_clock::to_time_t(time);
    const std::tm local = spdlog::details::os::localtime(t);
    return local.tm_year * 1000 + local.tm_yday;
}
} // namespace

qint64 CappedFileSink::maxFileBytesSetting()
{
    const auto& settings = SpSingleton<SettingsSimple>::handle();
    if (settings.isNull())
        return DefaultMaxFileBytes;
    bool ok = false;
    // A missing setting yields an invalid QVariant, which fails to convert just as the text "abc"
    // does, so both end at the default.
    const qint64 value = settings->value("log/maxFileBytes", QVariant()).toLongLong(&ok);
    if (!ok)
        return DefaultMaxFileBytes;
    return value > 0 ? value : 0;
}

CappedFileSink::CappedFileSink(qint64 maxBytes)
    : m_maxBytes(maxBytes), m_written(std::make_shared<std::atomic<qint64>>(0))
{
}

std::shared_ptr<CappedFileSink> CappedFileSink::dailySink(const QString& filePath, int maxFiles,
                                                          qint64 maxBytes)
{
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<CappedFileSink> sink(new CappedFileSink(maxBytes));
    sink->m_filePath = filePath;
    sink->m_maxFiles = maxFiles;
    return sink;
}

void CappedFileSink::openFile()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    m_file = LogFileRetention::dailySink(m_filePath, m_maxFiles,
                                         [written = m_written](const spdlog::filename_t& opened) {
                                             // Takes the file's size at opening, so bytes it
                                             // already holds count towards the cap.
                                             written->store(QFileInfo(QString::fromStdString(opened)).size());
                                         });
    // A formatter set before the first line had no file sink to go to, so it is handed on here.
    if (formatter_)
        m_file->set_formatter(formatter_->clone());
}

void CappedFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    if (!m_file)
        openFile();
    if (m_maxBytes <= 0)
    {
        m_file->log(msg);
        return;
    }
    const bool reserved = msg.level >= spdlog::level::warn && msg.source.filename != Log::UnreservedMark;
    if (m_dropping || m_droppingBelowWarn)
    {
        // A new day opens a new file, which starts within the cap again.
        if (dayOf(msg.time) == m_droppingDay)
        {
            // m_dropping stops every line of that day; m_droppingBelowWarn alone lets reserved
            // lines go on to the size check.
            if (m_dropping || !reserved)
                return;
        }
        else
        {
            m_dropping = false;
            m_droppingBelowWarn = false;
            m_file->log(msg); // opens the new file, which resets the count
            spdlog::memory_buf_t formatted;
            formatter_->format(msg, formatted);
            *m_written += qint64(formatted.size());
            return;
        }
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    const qint64 before = m_written->load();
    // With a cap of 800 the reserve is 100: ordinary lines must end by byte 700, reserved ones by
    // byte 800.
    const qint64 limit = reserved ? m_maxBytes : m_maxBytes - reserveBytes();
    if (before + qint64(formatted.size()) <= limit)
    {
        // When the daily sink opens a new file for this line, the count
        // starts again from that file's size before the line is added.
        m_file->log(msg);
        *m_written += qint64(formatted.size());
        return;
    }
    m_droppingDay = dayOf(msg.time);
    std::string notice;
    if (reserved)
    {
        m_dropping = true;
        notice = m_droppingBelowWarn
                     ? "The log file's reserve for warnings and errors is full as well; every "
                       "further line is dropped until the next file"
                     : QString("The log file has reached its cap of %1 bytes (setting "
                               "'log/maxFileBytes'); further lines are dropped until the "
                               "next file")
                           .arg(m_maxBytes)
                           .toStdString();
    }
    else
    {
        m_droppingBelowWarn = true;
        // QString::arg fills the lowest marker first, so the cap goes to %1 and the reserve to %2
        // although %2 stands first in the text.
        notice =
            QString("Warnings and errors may still use the last %2 bytes of the file. The log file has "
                    "reached its cap of %1 bytes (setting 'log/maxFileBytes'); further lines are dropped "
                    "until the next file")
                .arg(m_maxBytes)
                .arg(reserveBytes())
                .toStdString();
    }
    // The message only views the notice's text, so the string must outlive the log call. It takes
    // the time of the line it replaces, and goes to the file without a size check of its own.
    spdlog::details::log_msg noticeMsg(msg.time, spdlog::source_loc{}, msg.logger_name, spdlog::level::warn,
                                       notice);
    noticeMsg.thread_id = msg.thread_id;
    m_file->log(noticeMsg);
    spdlog::memory_buf_t formattedNotice;
    formatter_->format(noticeMsg, formattedNotice);
    *m_written += qint64(formattedNotice.size());
}

void CappedFileSink::flush_()
{
    if (m_file)
        m_file->flush();
}

void CappedFileSink::set_pattern_(const std::string& pattern)
{
    // Runs under the sink's lock, so it calls the underscore form; the public set_formatter would
    // lock the same mutex again.
    set_formatter_(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void CappedFileSink::set_formatter_(std::unique_ptr<spdlog::formatter> formatter)
{
    // The file sink writes with its clone while formatter_ measures; both must format alike or the
    // count drifts from the file's size.
    if (m_file)
        m_file->set_formatter(formatter->clone());
    formatter_ = std::move(formatter);
}
} // namespace VexoCore

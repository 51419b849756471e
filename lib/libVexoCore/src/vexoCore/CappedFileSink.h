#pragma once
// A cap on the bytes of each log file: wraps the daily file sink and passes
// lines on while the open file stays within the cap. The last eighth of the
// cap is a reserve that only warnings and errors may use, so that a flood of
// ordinary lines never silences them; lines that peers caused
// (Log::unreserved) never use it, whatever their level. The first line that would go beyond
// what it may use is replaced by one warning that says so; later lines of
// its kind are dropped until the sink opens its next file (the next day).
// The cap is the setting "log/maxFileBytes" (read with its default, never
// written). The file is made (and the folder's old files removed) when the
// first line reaches the sink: a logger whose level is off makes none.
// Thread: any, under the sink's own lock; owned by the logger.
#include <QString>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>

namespace VexoCore
{
class CappedFileSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    // Bytes per file when "log/maxFileBytes" is missing or not a number.
    static constexpr qint64 DefaultMaxFileBytes = 256LL * 1024 * 1024;
    // "log/maxFileBytes": a number above 0 is the cap, 0 or below none.
    static qint64 maxFileBytesSetting();

    // Puts the cap (0: none) on the daily sink on filePath that
    // LogFileRetention makes (keeping maxFiles files) at the first line.
    static std::shared_ptr<CappedFileSink> dailySink(const QString& filePath, int maxFiles, qint64 maxBytes);

    qint64 maxBytes() const { return m_maxBytes; }
    // Bytes at the end of the cap that only warnings and errors may use.
    qint64 reserveBytes() const { return m_maxBytes / 8; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
    void set_pattern_(const std::string& pattern) override;
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    CappedFileSink(qint64 maxBytes);
    // Makes the daily sink (under the sink's lock).
    void openFile();

    QString m_filePath;
    int m_maxFiles = 0;
    std::shared_ptr<spdlog::sinks::daily_file_sink_mt> m_file;
    qint64 m_maxBytes;
    // Bytes in the open file (set when the daily sink opens one).
    std::shared_ptr<std::atomic<qint64>> m_written;
    bool m_dropping = false;
    bool m_droppingBelowWarn = false;
    int m_droppingDay = -1;
};
} // namespace VexoCore

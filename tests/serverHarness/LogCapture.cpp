/*
 * Replaces two spdlog loggers with ones whose common sink appends formatted lines to a list in
 * memory, which the query methods read under the same mutex. The sink and the capture share
 * ownership of that list, so a logger someone still holds after the capture is gone writes into
 * valid memory.
 */
#include "LogCapture.h"

#include <QDeadlineTimer>
#include <QTest>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

struct LogCapture::Store
{
    mutable std::mutex mutex;
    QStringList lines;
};

namespace
{
class CaptureSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    explicit CaptureSink(std::shared_ptr<LogCapture::Store> store) : m_store(std::move(store)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        const QString level = QString::fromLatin1(spdlog::level::to_short_c_str(msg.level));
        const QString text = QString::fromUtf8(msg.payload.data(), int(msg.payload.size()));
        std::lock_guard<std::mutex> lock(m_store->mutex);
        // Both arguments are filled in by one arg call, so a "%1" inside the logged text stays as
        // it is. An info message "started" is stored as "[I] started".
        m_store->lines.append(QString("[%1] %2").arg(level, text));
    }
    void flush_() override {}

private:
    std::shared_ptr<LogCapture::Store> m_store;
};
} // namespace

LogCapture::LogCapture() : m_store(std::make_shared<Store>())
{
    auto sink = std::make_shared<CaptureSink>(m_store);
    // Registering a name that is already taken makes spdlog throw, so any existing "main" has to
    // go first.
    spdlog::drop("main");
    auto main = std::make_shared<spdlog::logger>("main", sink);
    main->set_level(spdlog::level::debug);
    spdlog::register_logger(main);
    // Must be read before set_default_logger below, or the destructor would have nothing but the
    // capturing logger to restore.
    m_previousDefault = spdlog::default_logger();
    auto def = std::make_shared<spdlog::logger>("", sink);
    def->set_level(spdlog::level::debug);
    spdlog::set_default_logger(def);
}

LogCapture::~LogCapture()
{
    spdlog::drop("main");
    spdlog::set_default_logger(m_previousDefault);
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    return m_store->lines;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

// Counts matching lines, not occurrences: a line holding the text twice adds one. The level prefix
// is part of what is searched.
int LogCapture::count(const QString& text) const
{
    int n = 0;
    for (const QString& line : lines())
        if (line.contains(text))
            ++n;
    return n;
}

// Looks before it checks the deadline, so a line already captured succeeds even with a timeout of
// 0.
bool LogCapture::waitFor(const QString& text, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!contains(text))
    {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->lines.clear();
}

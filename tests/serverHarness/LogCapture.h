#pragma once
// Test helper: while alive, the "main" logger and the default logger write
// into memory, so tests can wait for and check log lines. Create and destroy
// on the test's main thread; lines may be written from any thread.
#include <QString>
#include <QStringList>
#include <memory>

namespace spdlog
{
class logger;
}

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    bool contains(const QString& text) const;
    int count(const QString& text) const;
    // Waits (processing events) until a line contains the text.
    bool waitFor(const QString& text, int timeoutMs = 10000) const;
    void clear();

    struct Store;

private:
    std::shared_ptr<Store> m_store;
    std::shared_ptr<spdlog::logger> m_previousDefault;
};

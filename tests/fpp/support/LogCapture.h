#pragma once
// Captures what the wrapper's console logger writes to standard output
// while the object lives (the logger writes through std::cout).
#include <QStringList>
#include <iostream>
#include <sstream>

namespace fppTest
{
class LogCapture
{
public:
    LogCapture() : m_old(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~LogCapture() { std::cout.rdbuf(m_old); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return m_buffer.str(); }
    QStringList lines() const
    {
        return QString::fromStdString(m_buffer.str()).split('\n', Qt::SkipEmptyParts);
    }
    int count(const QString& needle) const { return lines().filter(needle).size(); }
    void clear() { m_buffer.str({}); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};
} // namespace fppTest

#pragma once
// Owner of one temporary exchange file: the file is removed when the owner
// is made and again when it goes, so its lifetime brackets one exchange with
// a helper program. Thread: the one function that exchanges the file; lives
// on its stack and is never copied.
#include <QString>
#include <string>

namespace Corvane
{
class jsonCleaner
{
public:
    explicit jsonCleaner(std::string path);
    ~jsonCleaner();
    jsonCleaner(const jsonCleaner&) = delete;
    jsonCleaner& operator=(const jsonCleaner&) = delete;

    // Removes the file; a failed removal (also of a missing file) writes a critical line.
    void clear();
    std::string path() const { return m_path; }
    QString qPath() const { return QString::fromStdString(m_path); }

private:
    std::string m_path;
};
} // namespace Corvane

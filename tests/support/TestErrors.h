#pragma once
// The text of the std::exception that a call throws, or an empty text when
// it returns normally. Thread: any.
#include <QString>
#include <exception>
#include <functional>

inline QString errorOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return QString::fromStdString(e.what());
    }
    return QString();
}

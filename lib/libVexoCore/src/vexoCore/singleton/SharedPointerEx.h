#pragma once
// Owning handle of every long-lived object: a QSharedPointer whose accessors
// throw instead of handing out null. Thread: any (atomic reference count).
#include <QSharedPointer>
#include <QString>
#include <stdexcept>

namespace VexoCore
{
template <class T> class SharedPointerEx : public QSharedPointer<T>
{
public:
    using QSharedPointer<T>::QSharedPointer;
    SharedPointerEx() = default;
    SharedPointerEx(const QSharedPointer<T>& other) : QSharedPointer<T>(other) {}

    inline T* data() const
    {
        T* ptr = QSharedPointer<T>::data();
        if (!ptr)
            throw std::runtime_error(nullText("SharedPointerEx: inline T * data() const", 32));
        return ptr;
    }

    inline T* operator->() const
    {
        T* ptr = QSharedPointer<T>::data();
        if (!ptr)
            throw std::runtime_error(nullText("SharedPointerEx: inline T *QSharedPointer::operator->() const", 56));
        return ptr;
    }

private:
    static std::string nullText(const char* where, int line)
    {
        return QString("'%1', line: '%2' descriptions: '%3'.")
            .arg(QLatin1String(where))
            .arg(line)
            .arg(QStringLiteral("Pointer is null!"))
            .toStdString();
    }
};
} // namespace VexoCore

#pragma once
// One process-wide instance of T, created by the first call of instance() with
// that call's arguments; later arguments are ignored. No lock: singletons are
// created on the main thread during start-up. Owned by a static handle that
// is destroyed at exit.
#include "vexoCore/Location.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <stdexcept>
#include <utility>

template <class T> class SpSingleton
{
public:
    template <class... Args> static T* instance(Args&&... args)
    {
        if (handle().isNull())
            handle() = VexoCore::SharedPointerEx<T>(new T(std::forward<Args>(args)...));
        if (handle().isNull())
            throw std::runtime_error(
                QString("'%1', descriptions: '%2'.").arg(VEXO_LOCATION, QStringLiteral("ERROR_DESCRIPTIONS")).toStdString());
        return handle().data();
    }

    // The owning handle, for holders that keep a SharedPointerEx to the singleton.
    static VexoCore::SharedPointerEx<T>& handle()
    {
        static VexoCore::SharedPointerEx<T> instanceHandle;
        return instanceHandle;
    }

    // Drops the instance; for tests that need a fresh singleton.
    static void resetForTests() { handle().reset(); }
};

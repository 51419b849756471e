#include "vexoCore/VexoThreadBase.h"

namespace VexoCore
{
VexoThreadBase::VexoThreadBase() : QThread(nullptr)
{
    moveToThread(this);
}

VexoThreadBase::~VexoThreadBase()
{
    quitAndWait();
}

void VexoThreadBase::quitAndWait()
{
    // isRunning() is already false while the thread runs its finished()
    // handlers, so wait whenever the thread was started; a thread that never
    // started or has ended returns from wait() at once.
    if (QThread::currentThread() == this)
        return;
    quit();
    wait();
}

std::string VexoThreadBase::logName() const
{
    std::lock_guard<std::mutex> lock(m_logNameMutex);
    return m_logName;
}

QMap<QString, QVariant> VexoThreadBase::params() const
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    return m_params;
}

QVariant VexoThreadBase::paramsValue(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    return m_params.value(key);
}

void VexoThreadBase::setParam(const QString& key, const QVariant& value)
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    m_params.insert(key, value);
}

void VexoThreadBase::run()
{
    emit initStarted();
}
} // namespace VexoCore

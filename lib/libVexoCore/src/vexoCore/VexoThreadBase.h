#pragma once
// Base of every long-lived worker: a QThread that lives in itself, so queued
// slots run in the worker's own thread. Created by its owner on any thread,
// owned through a SharedPointerEx (or a singleton); the destructor quits the
// event loop and waits. Subclasses: call VexoThreadBase::run() first, set up
// thread-owned objects, emit initFinished(), then exec().
#include <QMap>
#include <QThread>
#include <QVariant>
#include <mutex>
#include <string>

namespace VexoCore
{
class VexoThreadBase : public QThread
{
    Q_OBJECT
public:
    VexoThreadBase();
    ~VexoThreadBase() override;

    std::string logName() const;
    QMap<QString, QVariant> params() const;
    QVariant paramsValue(const QString& key) const;
    void setParam(const QString& key, const QVariant& value);

    // Ends the event loop and waits for the thread. Subclasses whose thread
    // uses their own members call it first in their destructor, since the
    // base destructor runs after those members are gone.
    void quitAndWait();

signals:
    void initStarted();
    void initFinished();

protected:
    void run() override;

private:
    mutable std::mutex m_logNameMutex;
    mutable std::mutex m_paramsMutex;
    QMap<QString, QVariant> m_params;
    std::string m_logName = "main";
};
} // namespace VexoCore

#pragma once
// Starts a worker thread of the system's and waits, in the calling thread's
// event loop, until it has said that its start-up is done.
//
// Runs in the test's thread. The start-up's signal is told through a queued
// connection to an object of the calling thread: a QSignalSpy is connected
// directly, so the worker's thread runs it, and it may still be inside the
// spy when the wait sees the signal and the spy is gone (a crash on a busy
// machine).
#include "vexoCore/VexoThreadBase.h"

#include <QObject>
#include <QtTest>

namespace ThreadStarted
{
// True once the thread has said so within the bound.
inline bool startAndWait(VexoCore::VexoThreadBase* thread, int timeoutMs = 60000)
{
    bool ready = false;
    QObject told;
    QObject::connect(
        thread, &VexoCore::VexoThreadBase::initFinished, &told, [&ready]() { ready = true; },
        Qt::QueuedConnection);
    thread->start();
    return QTest::qWaitFor([&ready]() { return ready; }, timeoutMs);
}
} // namespace ThreadStarted

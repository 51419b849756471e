/*
 * Carries sign-in places from the threads that sign in to the database through one shared list,
 * guarded by one mutex. Callers append with defer(), which posts writeWaiting() to the writer's
 * event loop. There writeNow() copies the list, stores the copy without holding the mutex and
 * takes out what it has dealt with; a refused try arms the timer whose retry() runs writeNow()
 * again. run() publishes the writer before its loop and withdraws it afterwards, so the last try
 * works on a list that no longer grows.
 */
#include "vexoServerController/controller/baseControllers/SignInPlaceWrites.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/serverNetwork/SignInDelays.h"
#include "vexoServerController/controller/baseControllers/SignInPlaces.h"

#include <QMap>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <mutex>

namespace ServerController
{
namespace
{
struct Place
{
    QString sign;
    QString place;
    qint64 at = 0;
};

// The one writer and what waits for it, in the order it came.
std::mutex waitingMutex;
// Set only while run() is at its event loop, and read and written under waitingMutex.
SignInPlaceWrites* runningWriter = nullptr;
QList<Place> waitingPlaces;

// The caller holds waitingMutex; it is not recursive, so locking it here would deadlock.
int waitingOf(const QString& sign)
{
    return int(std::count_if(waitingPlaces.cbegin(), waitingPlaces.cend(),
                             [&](const Place& p) { return p.sign == sign; }));
}
} // namespace

SignInPlaceWrites::SignInPlaceWrites(const QString& dataFolder) : m_dataFolder(dataFolder) {}

// run() uses the members of this class, so the thread has to end before they are destroyed.
SignInPlaceWrites::~SignInPlaceWrites()
{
    quitAndWait();
}

bool SignInPlaceWrites::defer(const QString& sign, const QStringList& places, qint64 at)
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    if (runningWriter == nullptr)
        return false;
    for (const QString& place : places)
    {
        // A place that waits already is taken out and appended anew, so it waits once, with its
        // newest time: A, B and then A again leaves B, A. The trim below then drops the least
        // recent from the front.
        waitingPlaces.erase(std::remove_if(waitingPlaces.begin(), waitingPlaces.end(),
                                           [&](const Place& p)
                                           { return p.sign == sign && p.place == place; }),
                            waitingPlaces.end());
        waitingPlaces.append(Place{sign, place, at});
    }
    // The store keeps the sign's newest places only: its oldest waiting go.
    for (int over = waitingOf(sign) - VexoCore::SignInDelays::KnownPlacesPerSign; over > 0; --over)
        waitingPlaces.erase(std::find_if(waitingPlaces.begin(), waitingPlaces.end(),
                                         [&](const Place& p) { return p.sign == sign; }));
    // Posted with the mutex still held, so run() cannot withdraw the writer between the check
    // above and this call.
    QMetaObject::invokeMethod(runningWriter, "writeWaiting", Qt::QueuedConnection);
    return true;
}

bool SignInPlaceWrites::accepting()
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    return runningWriter != nullptr;
}

bool SignInPlaceWrites::waiting(const QString& sign)
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    return waitingOf(sign) > 0;
}

void SignInPlaceWrites::run()
{
    try
    {
        VexoThreadBase::run();
        // Made here and not in the constructor, so that the timer belongs to this thread and its
        // loop fires it.
        m_retryTimer = new QTimer(this);
        m_retryTimer->setInterval(RetryIntervalMs);
        // Only a refused try arms it again, so the 2 s run from the end of one try to the next.
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &QTimer::timeout, this, &SignInPlaceWrites::retry);
        {
            // Before initFinished(), so whoever waits for that signal finds defer() accepting;
            // calls posted before exec() wait in the event queue.
            std::lock_guard<std::mutex> lock(waitingMutex);
            runningWriter = this;
        }
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
    {
        // From here defer() returns false, so nothing can join the list after the last try and
        // stay unnoticed.
        std::lock_guard<std::mutex> lock(waitingMutex);
        runningWriter = nullptr;
    }
    try
    {
        // The stop: one more try, briefly.
        writeNow(LastTryLockWaitMs);
    }
    VEXO_CATCH_ALL(logName())
    logUnstored();
    // The connection belongs to this thread: closed here.
    m_db.reset();
}

void SignInPlaceWrites::writeWaiting()
{
    // A refused try is followed by the next one in its turn, not at each new place.
    if (m_refused == 0)
        writeNow(TryLockWaitMs);
}

void SignInPlaceWrites::retry()
{
    // Goes ahead whatever m_refused says: this is the turn that writeWaiting() leaves the work to.
    writeNow(TryLockWaitMs);
}

bool SignInPlaceWrites::writeNow(int lockWaitMs)
{
    QList<Place> batch;
    {
        std::lock_guard<std::mutex> lock(waitingMutex);
        // Works on a copy, so that a sign-in calling defer() or waiting() is not held up while the
        // database makes this try wait.
        batch = waitingPlaces;
    }
    if (batch.isEmpty())
        return true;
    QString refusal;
    try
    {
        // Opened at the first try that has something to store, in the thread that uses it, and
        // kept for later tries.
        if (m_db.isNull())
            m_db = VexoCore::DBSimple::initSpDB("signInPlaceWrites", m_dataFolder, false);
        const VexoCore::DBSimple::LockWait wait(m_db.data(), lockWaitMs);
        for (const Place& place : batch)
        {
            // Forgotten meanwhile (its user removed): not stored.
            const bool known = VexoCore::SignInDelays::instance().knows(place.sign, place.place);
            // store() runs only for a known place; an unknown one leaves userGone false and is
            // simply taken off the list below.
            const bool userGone =
                known && !SignInPlaces::store(m_db.data(), place.sign, place.place, place.at);
            // Its user was removed meanwhile: nothing of it stays known.
            if (userGone)
                VexoCore::SignInDelays::instance().forgetSign(place.sign);
            std::lock_guard<std::mutex> lock(waitingMutex);
            // Taken out one by one, so a refusal halfway leaves just the rest. The time must match
            // too: if the copy holds a place at 1000 and it signed in again at 5000 meanwhile, the
            // newer entry stays for the next try.
            waitingPlaces.erase(std::remove_if(waitingPlaces.begin(), waitingPlaces.end(),
                                               [&](const Place& p) {
                                                   return p.sign == place.sign &&
                                                          (userGone ||
                                                           (p.place == place.place && p.at == place.at));
                                               }),
                                waitingPlaces.end());
        }
    }
    catch (const std::exception& e)
    {
        refusal = QString::fromUtf8(e.what());
    }
    if (!refusal.isEmpty())
    {
        // Only the first refusal in a row is logged. After three refusals m_refused is 3, and the
        // success is reported as try 4.
        if (m_refused++ == 0)
            VexoCore::Log::warn(logName(),
                                QString("%1. The places that signed in are not stored yet, the database "
                                        "refused them: %2. They are known meanwhile and tried again "
                                        "every %3 s until the database takes them")
                                    .arg(VEXO_LOCATION, refusal)
                                    .arg(RetryIntervalMs / 1000));
        // Null when run() failed before it made the timer and only the stop's try is left.
        if (m_retryTimer != nullptr)
            m_retryTimer->start();
        return false;
    }
    if (m_refused > 0)
        VexoCore::Log::info(logName(),
                            QString("The places that signed in while the database refused them are "
                                    "stored, at try %1")
                                .arg(m_refused + 1));
    m_refused = 0;
    // Places that came during the try are written at once.
    std::lock_guard<std::mutex> lock(waitingMutex);
    // At the stop the writer is withdrawn already and no loop is left to run a posted call.
    if (!waitingPlaces.isEmpty() && runningWriter == this)
        QMetaObject::invokeMethod(this, "writeWaiting", Qt::QueuedConnection);
    return waitingPlaces.isEmpty();
}

void SignInPlaceWrites::logUnstored()
{
    // Counted under the lock and logged after it, with one line for a sign however many of its
    // places are left.
    QMap<QString, int> bySign;
    {
        std::lock_guard<std::mutex> lock(waitingMutex);
        for (const Place& place : waitingPlaces)
            ++bySign[place.sign];
        // The list outlives this object, so what stayed in it would pass to a writer started
        // later.
        waitingPlaces.clear();
    }
    for (auto it = bySign.cbegin(); it != bySign.cend(); ++it)
        VexoCore::Log::warn("main",
                            QString("%1 places that signed in to '%2' were not stored before the stop: "
                                    "the database refused them to the end. After the next start they "
                                    "sign in as new places")
                                .arg(it.value())
                                .arg(VexoCore::Log::peerValue(it.key())));
}
} // namespace ServerController

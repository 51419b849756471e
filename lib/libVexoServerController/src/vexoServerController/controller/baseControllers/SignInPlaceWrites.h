#pragma once
// The stores of sign-in places (SignInPlaces) that the database did not take
// within the short wait a sign-in gives them (another program's long read
// holds the SQLite file, the database cannot be reached): they wait here, in
// memory, and are written from this thread, tried again every 2 s until the
// database takes them, so that no sign-in waits for its places. A sign's
// places keep their order: while some of a sign wait, its next ones wait
// behind them. At most KnownPlacesPerSign wait for a sign, the newest (the
// store keeps no more). A place is stored only while it is still known for
// the sign: the removal of the sign's user forgets its places, and those
// waiting are then dropped, so none comes back for a new user of that sign;
// when the user is gone by the time they are written, none is stored and
// the sign's known places are forgotten, as at a sign-in. A place is known
// while the server runs, stored or not: the stop tries once more within a
// short wait and names in the log the signs whose places stay unstored
// (after the next start they are new places).
// Thread: its own (a VexoThreadBase living in itself), on a database
// connection of its own; defer(), waiting() and accepting() from any thread.
// Owned by SpSingleton: start-up creates and starts it once the tables
// exist, and the orderly stop ends it after the connection threads and the
// relay link, its callers.
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QTimer;

namespace ServerController
{
class SignInPlaceWrites : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    // How often refused stores are tried again, how long a try waits for a
    // lock, and how long the stop's last try waits.
    static constexpr int RetryIntervalMs = 2000;
    static constexpr int TryLockWaitMs = 3000;
    static constexpr int LastTryLockWaitMs = 2000;

    // dataFolder: the folder of the SQLite database (<root>/var/lib/vexoDMS).
    explicit SignInPlaceWrites(const QString& dataFolder);
    ~SignInPlaceWrites() override;

    // Queues the places of the sign, last signed in from at `at` (ms since
    // the epoch). False, with nothing queued, when no writer takes them (none
    // runs, or the stop has ended it).
    static bool defer(const QString& sign, const QStringList& places, qint64 at);
    // Whether places of the sign wait to be stored.
    static bool waiting(const QString& sign);
    // Whether a writer runs and takes places.
    static bool accepting();

protected:
    void run() override;

private slots:
    // Stores what waits, unless a refused try waits for its next turn.
    void writeWaiting();
    void retry();

private:
    // One try at everything that waits, each statement waiting at most
    // lockWaitMs for a lock; true when nothing is left.
    bool writeNow(int lockWaitMs);
    // Names in the log the signs whose places were never stored.
    static void logUnstored();

    QString m_dataFolder;
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
    QTimer* m_retryTimer = nullptr;
    // Tries refused since the last one that stored everything.
    int m_refused = 0;
};
} // namespace ServerController

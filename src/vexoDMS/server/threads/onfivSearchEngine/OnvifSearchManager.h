#pragma once
// The camera search manager: registers one search thread per running search
// under the client's "searchUuid" together with the id of the user who began
// it ("idOwner" of the begin message), and destroys a search thread in its own
// thread once the search has ended (its end callback has returned). An
// ended search is remembered (its key and owner, the newest EndedKept) so
// that its owner's late "stop" still gets the end.
// Thread: its own (a VexoThreadBase); getOnvifSearchThread,
// addOnvifSearchThread, beginSearch and stopSearch are called from the
// connection threads and take the mutex. Owner: SpSingleton, made and started
// by start-up; shutdown() stops and releases every search before the program
// ends.
#include "vexoCore/DTO.h"
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QEnableSharedFromThis>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace Corvane
{
class OnvifSearchThread;

class OnvifSearchManager : public VexoCore::VexoThreadBase, public QEnableSharedFromThis<OnvifSearchManager>
{
    Q_OBJECT
public:
    // How many ended searches are remembered for a late stop.
    static constexpr int EndedKept = 256;

    OnvifSearchManager() = default;
    ~OnvifSearchManager() override;

    // The registered thread, or an empty pointer when the key is unknown.
    VexoCore::SharedPointerEx<OnvifSearchThread> getOnvifSearchThread(const std::string& searchUuid);
    // Ignores an empty pointer; a key already registered keeps its first thread.
    void addOnvifSearchThread(const VexoCore::SharedPointerEx<OnvifSearchThread>& thread);

    // What the search request does with "begin": makes the search thread,
    // registers it under its key and the begin message's "idOwner", starts
    // it, and hands it the begin message ("sign", "idOwner", "onlyUsb") once
    // it is ready. A key that is already searching keeps its search and
    // nothing starts (empty result). The search holds slot until its thread
    // is released. The manager must be held by a shared pointer.
    VexoCore::SharedPointerEx<OnvifSearchThread> beginSearch(const std::string& searchUuid,
                                                             const VexoCore::DTO& beginMessage,
                                                             std::shared_ptr<void> slot = {});
    enum class StopOutcome
    {
        Stopped,
        UnknownKey,
        OtherOwner
    };
    // What it does with "stop": hands the stop message ("sign", "idOwner",
    // "searchUuid") to the registered thread when the message's "idOwner" is
    // the one that began the search; otherwise nothing changes. The stop of
    // a search that has already ended, by its owner, pushes the end to the
    // message's "sign" once more (from the manager's thread).
    StopOutcome stopSearch(const std::string& searchUuid, const VexoCore::DTO& stopMessage);

    // Called when a search has ended: the thread is removed and released in the manager's thread.
    void searchEnded(const std::string& searchUuid);
    // Tells every running search to stop and returns at once.
    void stopSearches();
    // Stops every search and releases the threads (program stop, tests);
    // waits for their scans to end.
    void shutdown();
    int searchCount() const;

    // The folder of the database (param "dataFolder"; default the program's data folder).
    QString dataFolder() const;

protected:
    void run() override;

private:
    void releaseEnded(const std::string& searchUuid);
    // stopSearch for a key that is not running; the mutex is held.
    StopOutcome stopEnded(const std::string& searchUuid, const VexoCore::DTO& stopMessage);

    struct Search
    {
        VexoCore::SharedPointerEx<OnvifSearchThread> thread;
        QString idOwner;            // as text; empty for a thread registered without a begin message
        std::shared_ptr<void> slot; // the requester's search slot, held while the search runs
    };

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Search> m_threads;
    // Ended searches, oldest first: key and owner.
    std::deque<std::pair<std::string, QString>> m_ended;
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
};
} // namespace Corvane

#pragma once
// The ONVIF part of a camera search. Runs the external helper program to
// discover the cameras of the network; then, for every camera and every
// stored login, runs it again to read the camera's media profiles, probes the
// first stream, adds a host route and tries again after a connection error,
// and reports every camera and outcome through the device callback. The
// helper and the server exchange JSON files in the exchange folder.
// Threads: dispatchScan starts the scan task on a thread of its own; it
// starts one thread per camera and one per camera and login. Both callbacks
// run on those threads, never on the caller's; the device callback of one
// search is serialised by the report mutex. Helper processes running at once
// are bounded process-wide (HelperRunSlots).
// Owner: the search thread (shared pointer); the destructor waits until the
// scan task, its helper runs and all its threads have ended.
#include "vexoDMS/server/threads/onfivSearchEngine/sOnvifDevice.h"

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QProcess;

namespace Corvane
{
class onvifSearch
{
public:
    // Non-zero when the report was taken.
    using DeviceCallback = std::function<int(void* user, sOnvifDevice camera)>;
    using EndCallback = std::function<void(void* user, int state)>;

    // States the end callback reports.
    enum EndState
    {
        ScanEnded = 1,
        // The helper program that scans the network could not be started.
        HelperMissing = 2
    };

    // Results of fetchMediaFromOnvif.
    enum FetchResult
    {
        NotRun = 0,
        ProfilesRead = 1,
        ConnectionError = 2,
        Failed = 3
    };

    onvifSearch(DeviceCallback deviceCallback, EndCallback endCallback, void* user);
    ~onvifSearch();
    onvifSearch(const onvifSearch&) = delete;
    onvifSearch& operator=(const onvifSearch&) = delete;

    // Filled before dispatchScan, only read afterwards.
    void addLogin(const std::string& login, const std::string& password);
    // False: cameras are reported once as found, and no login is tried
    // (searches of users who may not use the stored logins).
    void setTryLogins(bool on) { m_tryLogins = on; }

    // Starts the scan task and returns at once; call once.
    void dispatchScan();
    // Sets the stop flag (never cleared).
    void stop() { m_stop = true; }
    bool stopped() const { return m_stop; }

    int fetchMediaFromOnvif(std::string url, std::string login, std::string password,
                            std::vector<std::string>& streams);
    // True when the process ended, false when the search was stopped first.
    bool waitForQProcess(QProcess& process);
    bool scanDevice(sOnvifDevice camera);
    bool reportDevice(sOnvifDevice camera);

    // The helper program: the application directory, "/", and its relative path.
    static std::string helperProgram();

private:
    void cameraTask(const sOnvifDevice& camera);
    void loginTask(sOnvifDevice camera, const std::string& login, const std::string& password,
                   std::atomic<bool>& connectionError);

    std::vector<std::pair<std::string, std::string>> m_logins;
    bool m_tryLogins = true;
    std::future<bool> m_future;
    void* m_user = nullptr;
    DeviceCallback m_deviceCallback;
    EndCallback m_endCallback;
    std::recursive_mutex m_reportMutex;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_endState{ScanEnded};
};
} // namespace Corvane

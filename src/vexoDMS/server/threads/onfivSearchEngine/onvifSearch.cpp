/*
 * Scans the network with a helper program and turns its JSON answer into camera reports.
 * dispatchScan puts one task on a thread of its own; the task starts a thread per distinct urn,
 * and each of these goes through scanDevice to one loginTask thread per login. Every finding
 * leaves through reportDevice under a single mutex. Each level joins the threads it started, so
 * the end callback comes after the last device report. The stop flag is handed to every helper
 * slot and polled about once a second while a helper runs.
 */
#include "vexoDMS/server/threads/onfivSearchEngine/onvifSearch.h"

#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/RouteFix.h"
#include "vexoDMS/helper/TempExchangeFiles.h"
#include "vexoDMS/helper/Vexo_Reader2.h"
#include "vexoDMS/helper/jsonCleaner.h"
#include "vexoDMS/server/threads/onfivSearchEngine/HelperRunSlots.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SecretMask.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <set>
#include <stdexcept>
#include <thread>

namespace Corvane
{
namespace
{
constexpr int ProbeTimeoutMs = 5000;
// Covers exactly one address, so the route added for a camera touches no other host.
const char* const HostMask = "255.255.255.255";

// Joins every thread it holds when it goes, also when the scope ends by an exception.
class ThreadGroup
{
public:
    ~ThreadGroup()
    {
        // Destroying a std::thread that is still joinable calls std::terminate. The started bodies
        // also refer to locals of the function that started them, and this wait keeps those locals
        // alive long enough.
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    template <typename F> void start(F&& body) { m_threads.emplace_back(std::forward<F>(body)); }

private:
    std::vector<std::thread> m_threads;
};

// A helper process whose output is discarded (never read, so it never blocks on a full pipe).
void startHelper(QProcess& process, const QStringList& arguments)
{
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QString::fromStdString(onvifSearch::helperProgram()), arguments);
    // The result is not passed on; callers tell a failed start by process.state() not being
    // Running.
    process.waitForStarted();
}

// Camera URLs can carry a login ahead of the host, so log lines use this form of them.
std::string shown(const std::string& url)
{
    return VexoCore::SecretMask::stripUrlUserInfo(QString::fromStdString(url)).toStdString();
}

// Throws when the member is absent or not a string; an empty string passes. In the scan task this
// ends the loop over the entries, while cameras already started still run to their end.
std::string textMember(const QJsonObject& entry, const char* name)
{
    const QJsonValue value = entry.value(QLatin1String(name));
    if (!value.isString())
        throw std::runtime_error(std::string("scan entry without text \"") + name + "\"");
    return value.toString().toStdString();
}
} // namespace

onvifSearch::onvifSearch(DeviceCallback deviceCallback, EndCallback endCallback, void* user)
    : m_user(user), m_deviceCallback(std::move(deviceCallback)), m_endCallback(std::move(endCallback))
{
}

onvifSearch::~onvifSearch()
{
    // The future is invalid if dispatchScan was never called. Waiting here is needed although a
    // std::async future also waits when destroyed: m_future is declared before the callbacks, the
    // mutex and the flags, so they would be gone first while the task still uses them. The wait
    // does not set the stop flag, and it would never return on one of the scan's own threads.
    if (m_future.valid())
        m_future.wait();
}

std::string onvifSearch::helperProgram()
{
    return (applicationDirPrefix() + QString::fromStdString(onvifHelperPath)).toStdString();
}

void onvifSearch::addLogin(const std::string& login, const std::string& password)
{
    m_logins.emplace_back(login, password);
}

void onvifSearch::dispatchScan()
{
    // The scan task; its log lines name this function as their writer.
    auto task = [this]() -> bool
    {
        // Whichever way the task ends, the end callback is the last thing it does.
        struct EndCall
        {
            onvifSearch* search;
            ~EndCall()
            {
                // An exception leaving a destructor would end the program, so one thrown by the
                // callback is stopped here.
                try
                {
                    // The state is ScanEnded unless the helper could not be started; a stopped
                    // scan or an unreadable result is reported as ScanEnded too.
                    if (search->m_endCallback)
                        search->m_endCallback(search->m_user, search->m_endState);
                }
                VEXO_CATCH_ALL("main")
            }
        } endCall{this};

        // endCall stands outside this try, so it is destroyed after everything inside, including
        // the ThreadGroup that joins the camera threads.
        try
        {
            QJsonDocument document;
            {
                // This block gives the run slot back before the camera threads start. They need
                // slots of their own and this task waits for them, so holding one across the join
                // could block the scan on itself.
                jsonCleaner scanFile(newTempFilePath());
                HelperRunSlots::Slot slot(m_stop);
                if (!slot.taken())
                    return false;
                // Declared after the slot and so destroyed before it: the process is gone by the
                // time the slot is free for another run.
                QProcess process;
                // A single argument, the result path, makes the helper scan the network; the
                // camera query passes "connect" first.
                startHelper(process, {scanFile.qPath()});
                if (process.state() != QProcess::Running)
                {
                    ErrorLogLine() << VEXO_WHO << "can't find " << helperProgram();
                    m_endState = HelperMissing;
                    return false;
                }
                if (!waitForQProcess(process))
                    return false;
                if (!readHelperJsonFile(scanFile.qPath(), document))
                {
                    ErrorLogLine() << VEXO_WHO << "scan result is not readable JSON";
                    return false;
                }
            }

            ThreadGroup cameras;
            // The first entry with a given urn wins. A camera listed twice under one urn with two
            // addresses is handled once, with the address listed first.
            std::set<std::string> seen;
            for (const QJsonValue& value : document.array())
            {
                const QJsonObject entry = value.toObject();
                sOnvifDevice camera;
                camera.urn = textMember(entry, "urn");
                camera.hw = textMember(entry, "hw");
                camera.ip = textMember(entry, "ip");
                camera.manuf = textMember(entry, "manuf");
                camera.url = textMember(entry, "url");
                if (!seen.insert(camera.urn).second)
                    continue;
                // The camera is captured by copy because the loop variable is gone before the
                // thread is done with it.
                cameras.start([this, camera] { cameraTask(camera); });
            }
            return true;
        }
        catch (const std::exception& e)
        {
            ErrorLogLine() << VEXO_WHO << "scan ended: " << e.what();
        }
        return false;
    };
    // Without the explicit async policy the library could defer the task until someone waits on
    // the future, which here is the destructor.
    m_future = std::async(std::launch::async, std::move(task));
}

void onvifSearch::cameraTask(const sOnvifDevice& camera)
{
    try
    {
        // A second pass runs only after a connection error and a successful route change. Its
        // result is ignored, so a camera gets two passes at most.
        if (!scanDevice(camera) && Vexo_FixIP(camera.ip, HostMask))
            scanDevice(camera);
    }
    VEXO_CATCH_ALL("main")
}

bool onvifSearch::scanDevice(sOnvifDevice camera)
{
    camera.state = 0;
    // Without logins the camera is reported once and true is returned, so cameraTask never touches
    // the routes for it.
    if (!m_tryLogins)
    {
        reportDevice(camera);
        return true;
    }
    const auto logins = m_logins;
    // Shared by reference with all login tasks. It lives outside the block below, whose end joins
    // them, so it is read only after the last write.
    std::atomic<bool> connectionError{false};
    {
        ThreadGroup tasks;
        for (const auto& pair : logins)
            tasks.start([this, camera, pair, &connectionError]
                        { loginTask(camera, pair.first, pair.second, connectionError); });
    }
    return !connectionError;
}

void onvifSearch::loginTask(sOnvifDevice camera, const std::string& login, const std::string& password,
                            std::atomic<bool>& connectionError)
{
    try
    {
        camera.state = 0;
        // Every login reports the camera as found first: three logins give three reports with
        // state 0 in one pass. A report that is not taken ends this login before any helper run.
        if (!reportDevice(camera))
            return;
        const int result = fetchMediaFromOnvif(camera.url, login, password, camera.streams);
        // Only the first profile's stream is probed. An empty profile list, a refused login or a
        // run that did not happen gives no further report, so the camera stays at state 0 for this
        // login.
        if (result == ProfilesRead && !camera.streams.empty())
        {
            Vexo_Reader2 probe;
            if (probe.open(camera.streams.front(), ProbeTimeoutMs))
            {
                // A verified stream shows that the camera is reachable, so it clears an error set
                // earlier by another login's task.
                connectionError.exchange(false);
                camera.state = 1;
                reportDevice(camera);
            }
        }
        else if (result == ConnectionError)
        {
            connectionError.exchange(true);
            camera.state = 2;
            reportDevice(camera);
        }
    }
    VEXO_CATCH_ALL("main")
}

bool onvifSearch::reportDevice(sOnvifDevice camera)
{
    // Held during the callback, so a slow callback delays the reports of all other cameras. Being
    // recursive, it lets the callback report again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(m_reportMutex);
    return m_deviceCallback && m_deviceCallback(m_user, std::move(camera)) != 0;
}

int onvifSearch::fetchMediaFromOnvif(std::string url, std::string login, std::string password,
                                     std::vector<std::string>& streams)
{
    try
    {
        tempJsonFolder();
        // The helper answers through one of two files: the result file is looked at first, the
        // error file only if the result file could not be opened.
        jsonCleaner resultFile(newTempFilePath());
        jsonCleaner errorFile(newTempFilePath());
        {
            HelperRunSlots::Slot slot(m_stop);
            if (!slot.taken())
                return NotRun;
            QProcess process;
            startHelper(process, {"connect", errorFile.qPath(), QString::fromStdString(url),
                                  QString::fromStdString(login), QString::fromStdString(password),
                                  resultFile.qPath()});
            if (process.state() != QProcess::Running)
            {
                ErrorLogLine() << VEXO_WHO << "can't find " << helperProgram();
                return NotRun;
            }
            if (!waitForQProcess(process))
                return NotRun;
        }

        QJsonDocument document;
        bool opened = false;
        // opened separates a missing file from a broken one: a missing result leads on to the
        // error file, a broken one throws and ends as Failed.
        const bool parsed = readHelperJsonFile(resultFile.qPath(), document, &opened);
        if (opened)
        {
            if (!parsed || !document.isObject())
                throw std::runtime_error("connect result is not a JSON object");
            // A missing "profiles" member reads as an empty array, which gives ProfilesRead with
            // no streams.
            for (const QJsonValue& profile : document.object().value("profiles").toArray())
            {
                const QJsonValue stream = profile.toObject().value("stream");
                if (!profile.isObject() || !stream.isString())
                    throw std::runtime_error("profile without text \"stream\"");
                std::string uri = stream.toString().toStdString();
                if (uri.find("?ptype=tcp") != std::string::npos)
                {
                    LogLine() << VEXO_WHO << "fixing ?ptype=tcp";
                    // 10 is the length of "?ptype=tcp"; "/live?ptype=tcp" becomes "/live". The
                    // loop removes repeated occurrences as well.
                    for (std::size_t at; (at = uri.find("?ptype=tcp")) != std::string::npos;)
                        uri.erase(at, 10);
                }
                LogLine() << VEXO_WHO << "got profile " << shown(url);
                streams.push_back(uri);
            }
            return ProfilesRead;
        }

        const bool errorParsed = readHelperJsonFile(errorFile.qPath(), document, &opened);
        if (!opened)
        {
            LogLine line;
            line.sink = &LogLine::warningSink;
            line << VEXO_WHO << "unknown state failed";
            return Failed;
        }
        if (!errorParsed || !document.isObject())
            throw std::runtime_error("connect error file is not a JSON object");
        const QJsonObject error = document.object();
        // An error object without a text "error" counts as a timeout, so it becomes
        // ConnectionError and can lead to the route change and second pass.
        const std::string kind = error.value("error").toString(QStringLiteral("timeout")).toStdString();
        const std::string info = error.value("errorInfo").toString(QStringLiteral("N/A")).toStdString();
        if (kind == "timeout" || kind == "other")
        {
            ErrorLogLine() << VEXO_WHO << "got connection error: " << info;
            return ConnectionError;
        }
        // The camera did answer, so this is not a ConnectionError and no route is added for it.
        if (kind == "auth")
        {
            ErrorLogLine() << VEXO_WHO << "got auth error: " << info;
            return Failed;
        }
        ErrorLogLine() << VEXO_WHO << "got unknown error";
        return Failed;
    }
    catch (...)
    {
        ErrorLogLine() << VEXO_WHO << "internal fail";
        return Failed;
    }
}

bool onvifSearch::waitForQProcess(QProcess& process)
{
    while (true)
    {
        // waitForFinished also returns false for a process that has already ended, hence the state
        // checks on both sides of it. The 1000 ms limit is what lets the stop flag be seen in
        // between.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(1000))
            return true;
        if (process.state() == QProcess::NotRunning)
            return true;
        if (m_stop)
        {
            try
            {
                // Ending a helper takes up to about two seconds here: one for it to react to
                // terminate, one more after kill.
                process.terminate();
                // A helper that does not end on its own is killed with the process object.
                if (!process.waitForFinished(1000))
                    process.kill();
                process.waitForFinished(1000);
            }
            catch (...)
            {
                ErrorLogLine() << VEXO_WHO << "termination error";
            }
            return false;
        }
    }
}
} // namespace Corvane

#pragma once
// The orderly stop of the media server. Start-up registers one stop step per
// service it brings up; every way of stopping (the tray's "Stop server",
// SIGTERM/SIGINT, the "app_trShutdownServer" request, a listen failure, a
// failed start-up) ends the event loop, after which main runs the steps in
// reverse order of registration, each bounded in time. Static only; steps are
// added and run on the main thread, request() may be called from any thread.
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QThread;

namespace Corvane
{
class ServerStop
{
public:
    // A stop step gets the time it may take and returns false when its
    // service did not end within it.
    using StopFunction = std::function<bool(std::chrono::milliseconds budget)>;

    static void addStep(const QString& name, StopFunction stop);
    // A step that must run right after the step named runAfter, wherever it
    // was registered: a service fed by another one stops once that one has
    // handed over everything it still had (the upload threads after the
    // recording handler). Without such a step registered, it runs in its
    // own place.
    static void addStepAfter(const QString& runAfter, const QString& name, StopFunction stop);

    // Whether the local client is closed with the server.
    enum class Clients
    {
        StayOpen, // it says the server stopped and connects again once back
        Close     // the tray's "Stop server": the stop notice closes it
    };

    // Asks for the orderly stop from any thread: on the main thread the stop
    // notice goes to the local client when asked for, then the event loop
    // ends with code 0. Only the tray's stop closes the client; a stop
    // signal or a request leaves it running.
    static void request(const QString& reason, Clients clients = Clients::StayOpen);

    // The notice that tells the local client ("admin") to close, as the
    // server stops; set by start-up once the means to send it exist.
    static void setClientStopNotice(std::function<void()> notice);

    // Ends the event loop with the given exit code without the client notice.
    static void quitEventLoop(int exitCode);

    // Runs the registered steps, newest first (a step added with
    // addStepAfter right after the one it names), and forgets them. Returns
    // true when every step ended within its bound.
    static bool runSteps();

    // The names of the registered steps in the order runSteps would run them.
    static QStringList stepOrder();

    // Quits the thread's event loop and waits for it at most the budget.
    static bool quitAndJoin(QThread* thread, std::chrono::milliseconds budget);
    // For a thread object that lives in its own thread: its event loop ends
    // once every call queued to it so far has run (a plain quit would drop
    // them), waited for at most the budget. Any other thread object is
    // quit at once.
    static bool drainAndJoin(QThread* thread, std::chrono::milliseconds budget);

    // For a thread object that lives in its own thread: waits, at most the
    // budget, until every call queued to it so far has run; the thread goes
    // on. True at once for a thread that does not run.
    static bool drain(QThread* thread, std::chrono::milliseconds budget);

    // Total time the stop steps may take together.
    static std::chrono::milliseconds totalBudget();

private:
    static void stopOnMainThread(const QString& reason, Clients clients);
};
} // namespace Corvane

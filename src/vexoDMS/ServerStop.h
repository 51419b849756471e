#pragma once
// The orderly stop of the media server. Start-up registers one stop step per
// service it brings up; every way of stopping (the tray's "Stop server",
// SIGTERM/SIGINT/SIGHUP, the "app_trShutdownServer" request, a listen
// failure, a failed start-up) ends the event loop, after which main runs the
// steps in reverse order of registration, each bounded in time, and then
// ends the process (ServerProgram). The whole stop is bounded too: a watch
// thread, armed when the stop begins, ends the process through the same end
// (setProcessEnd) once the stop has overrun its bound, whatever step still
// waits; a save of the row journal under way is finished first.
// Static only; steps are added and run on the main thread, request() may be
// called from any thread.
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

    // How a step's bound is taken from the stop's total.
    enum class Budget
    {
        Shared,  // its own bound, or what the total has left, the lesser
        Reserved // its whole bound, whatever the steps before it took: the
                 // total keeps it aside (the recordings and their rows)
    };

    static void addStep(const QString& name, StopFunction stop, Budget budget = Budget::Shared);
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

    // How the process ends once the stop is over (or has overrun its
    // bound): set once by main. It gets the exit code and does not return.
    static void setProcessEnd(std::function<void(int exitCode)> end);
    // Arms the watch over the whole stop (once; request() and runSteps()
    // arm it): when the stop has not ended the process within
    // processBound(), the watch ends it with the exit code the event loop
    // was given, through the end set by main, or at once when that end has
    // not ended it endBound() later.
    static void armWatch();
    // Ends the process through the end set by main (at most once; a second
    // caller waits for the first). Without one set, it only returns.
    static void endProcess(int exitCode);

    // Runs the call on a thread of its own and waits at most the budget for
    // it; true when it ended within. A call that overruns goes on alone
    // (what it uses must be its own): for the destruction of a service
    // whose parts wait for their threads without a bound.
    static bool runWithin(const QString& name, std::chrono::milliseconds budget, std::function<void()> call);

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

    // Total time the stop steps may take together, and the time from the
    // stop's start within which the process ends.
    static std::chrono::milliseconds totalBudget();
    static std::chrono::milliseconds processBound();
    // How long the end may wait for the settings' write and a save of the
    // row journal under way, together; and the time after the watch has
    // begun the end within which the process ends whatever it waits for.
    static std::chrono::milliseconds endWait();
    static std::chrono::milliseconds endBound();

private:
    static void stopOnMainThread(const QString& reason, Clients clients);
};
} // namespace Corvane

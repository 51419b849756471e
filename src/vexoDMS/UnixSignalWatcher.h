#pragma once
// Turns the stop signals (SIGTERM, SIGINT, SIGHUP) into a Qt signal, with the
// process that sent each (self-pipe: the handler only keeps the sender and
// writes the signal number into a socket pair). The signal is emitted on a
// thread of the watcher's own that waits on the socket pair, so that a main
// thread held by a wait (a disk that does not answer) neither keeps the
// signal from being logged nor the stop and its watch from beginning:
// receivers run there (a direct connection) or where their context lives. A
// signal after the first (a terminal closed, then the session's stop) does
// not cut the stop short: the stop is bounded on its own and ends the
// process once the recordings and their rows are kept; such signals are
// counted for the log (lateSignals). Only while the main thread is in a wait
// marked with setImmediate (nothing runs yet) does a signal take its
// default action at once.
// Created once by main on the main thread, owned by main.
#include <QObject>
#include <QString>
#include <csignal>
#include <initializer_list>
#include <thread>
#include <vector>

namespace Corvane
{
class UnixSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    // While set, a signal takes its default action at once: for waits of the
    // main thread that no event ends (the database retry at start-up).
    static void setImmediate(bool immediate);

    // "SIGTERM", "SIGINT", "SIGHUP" (or the number).
    static QString signalName(int signalNumber);

    // How many stop signals came after the first, and the last of them.
    static int lateSignals(int* lastSignalNumber = nullptr);

    // Who sent a signal, for the log: "process 1234 (name)", "the kernel"
    // or "a process that has ended (1234)". Reads /proc: call it on the
    // reader thread, not in a handler.
    static QString senderText(qint64 senderPid, bool fromKernel);

signals:
    // senderPid is 0 when the kernel sent it (fromKernel).
    void signalReceived(int signalNumber, qint64 senderPid, bool fromKernel);

private:
    static void handler(int signalNumber, siginfo_t* info, void* context);
    // The reader thread's body: emits signalReceived for each signal until
    // the watcher goes.
    void readSignals();

    std::thread m_reader;
    std::vector<int> m_signalNumbers;
};
} // namespace Corvane

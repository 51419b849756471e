#pragma once
// Turns the stop signals (SIGTERM, SIGINT, SIGHUP) into a Qt signal on the
// main thread, with the process that sent each (self-pipe: the handler only
// keeps the sender and writes the signal number into a socket pair). A second
// signal that arrives before the first has been handled ends the process
// with the default action, so a stop that hangs can still be forced; so does
// any signal while the main thread is in a wait marked with setImmediate.
// Created once by main on the main thread, owned by main.
#include <QObject>
#include <QString>
#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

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

    // Who sent a signal, for the log: "process 1234 (name)", "the kernel"
    // or "a process that has ended (1234)". Reads /proc: call it on the
    // main thread, not in a handler.
    static QString senderText(qint64 senderPid, bool fromKernel);

signals:
    // senderPid is 0 when the kernel sent it (fromKernel).
    void signalReceived(int signalNumber, qint64 senderPid, bool fromKernel);

private slots:
    void onReadable();

private:
    static void handler(int signalNumber, siginfo_t* info, void* context);

    QSocketNotifier* m_notifier = nullptr;
    std::vector<int> m_signalNumbers;
};
} // namespace Corvane

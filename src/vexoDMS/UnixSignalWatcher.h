#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the main thread (self-pipe:
// the handler only writes the signal number into a socket pair). A second
// signal that arrives before the first has been handled ends the process
// with the default action, so a stop that hangs can still be forced; so does
// any signal while the main thread is in a wait marked with setImmediate.
// Created once by main on the main thread, owned by main.
#include <QObject>
#include <initializer_list>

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

signals:
    void signalReceived(int signalNumber);

private slots:
    void onReadable();

private:
    static void handler(int signalNumber);

    QSocketNotifier* m_notifier = nullptr;
};
} // namespace Corvane

#pragma once

#include <QDateTime>
#include <QProcess>
#include <QString>

// The wall clock of a media server process a suite runs, moved by an offset
// or set to a time the suite sets while it runs: libfaketime (Debian's
// faketime) preloaded into the process, reading the file at most once a
// second. The steady clock is left alone, as a real step leaves it. Offsets
// are the suite's own clock's: where the suite itself runs with a moved clock
// (scripts/at-hour.sh), the server's is moved from there, not from the real
// time.
// Lives in the suite's thread; the suite owns it, beside the process it sets.
class ServerClock
{
public:
    static QString library();
    static bool available();

    // The offset file; the clock starts at the suite's own time.
    explicit ServerClock(const QString& offsetFile);
    // Starts the process with the clock preloaded (call before its start).
    void applyTo(QProcess& process) const;
    // An offset from the suite's own clock in faketime's words ("-1d",
    // "+0", "+1h", "-100d", "+30s").
    bool set(const QString& offset);
    // The process's clock at the time given from its own start on: it reads
    // `at` plus the time it has run, however late this is written (faketime's
    // "@", in local time), whatever the suite's own clock says.
    bool setTo(const QDateTime& at);

private:
    // Replaces the file's text by the line, whole or not at all.
    bool write(const QByteArray& line);

    QString m_file;
};

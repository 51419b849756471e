#pragma once
// An RTMP ingest on loopback that takes one publish and copies it into a
// file ("ffmpeg -listen 1", packets before the first key picture kept); it
// ends when its publisher goes. Lives on the test's thread, owned by the
// test; the program is killed on destruction.
#include <QProcess>
#include <QString>

class RtmpListener
{
public:
    // Listens for rtmp://127.0.0.1:<port>/<app>/<key>, on a new port or on
    // the port given (one that listened before).
    RtmpListener(const QString& file, const QString& app, const QString& key, quint16 port = 0);
    ~RtmpListener();
    RtmpListener(const RtmpListener&) = delete;
    RtmpListener& operator=(const RtmpListener&) = delete;

    bool listening() const { return m_listening; }
    quint16 port() const { return m_port; }
    // "rtmp://127.0.0.1:<port>/<app>", the address a user enters.
    QString serverUrl() const;
    // Bytes written to the file so far.
    qint64 received() const;
    // Whether the program ended (its publisher went) within the time.
    bool endsWithin(int ms);
    void kill();
    QProcess& process() { return m_process; }

private:
    QString m_file;
    QString m_app;
    quint16 m_port;
    QProcess m_process;
    bool m_listening = false;
};

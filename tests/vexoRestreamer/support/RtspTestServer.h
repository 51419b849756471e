#pragma once
// A small RTSP server for the pipeline tests: a child process (Debian's
// GStreamer RTSP server through /usr/bin/python3) serving generated H.264 and
// AAC (or G.711, either law) on 127.0.0.1, live or encoded once and looped. Lives in the test's thread; owned
// by the test. Stopping and starting again keeps the port, so a reader sees the same camera return.
#include <QObject>
#include <QProcess>
#include <QString>

namespace PipelineTest
{
class RtspTestServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int width = 1920;
        int height = 1080;
        int fps = 30;
        bool audio = true;
        // The sound is G.711 mu-law (PCMU, 8 kHz mono, 160 samples a
        // packet), as most IP cameras send it, instead of AAC.
        bool g711 = false;
        // With g711: A-law (PCMA) instead of mu-law.
        bool aLaw = false;
        QString pattern = "ball"; // videotestsrc pattern
        int kbps = 4000;
        bool udpOnly = false; // refuses RTP over the RTSP (TCP) connection
        // Sends RTP over the RTSP connection only: a reader holds no UDP socket.
        bool tcpOnly = false;
        QString login; // "user:password" a client must give; empty: none
        // The video encoded once at start (two seconds) and then served in
        // a loop, without audio: no encoding while serving, so the stream
        // keeps its rate on a busy machine.
        bool looped = false;
        // Every picture carries its number (from 0 at the server's start,
        // fps a second; TestMedia::pictureNumbers reads it) and a square
        // moves below the numbers all the time; no audio.
        bool numbered = false;
        // With numbered: the numbers follow the system clock from this
        // moment (ms since the epoch) instead of the server's start, fps a
        // second, so that a camera started again goes on with the numbers
        // of its time and a picture's number says when it was taken.
        qint64 numberedFromMs = 0;
        // Pictures from one key picture to the next (0: the rate, at most 25).
        int keyInterval = 0;
        // A fixed port and path, as a user's camera would have (0: a free
        // port the first time, then the same one again).
        int port = 0;
        QString path = "/test";

        // A small camera (320x240) at that rate, the kind most tests read.
        static Options small(int fps = 25, bool audio = true)
        {
            Options options;
            options.width = 320;
            options.height = 240;
            options.fps = fps;
            options.audio = audio;
            return options;
        }
    };

    explicit RtspTestServer(QObject* parent = nullptr);
    ~RtspTestServer() override;

    // Starts the server (port 0: a free one the first time, afterwards the
    // same port again). Returns false with errorText() when it does not listen
    // within timeoutMs.
    bool start(const Options& options, int timeoutMs = 20000);
    bool start() { return start(Options()); }
    bool restart(int timeoutMs = 20000);
    void stop();
    // A camera that hangs: the server process stops (SIGSTOP) with its
    // connections open, sending and answering nothing until thaw().
    bool freeze();
    void thaw();

    bool isRunning() const;
    int port() const { return m_port; }
    QString url() const;
    QString errorText() const { return m_error; }
    // For a failure's message: "serving on <port>", or how the server's
    // process ended and the end of what it wrote to its error output.
    QString describe();

private:
    QProcess* m_process = nullptr;
    Options m_options;
    int m_port = 0;
    QString m_error;
};
} // namespace PipelineTest

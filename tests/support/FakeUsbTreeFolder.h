#pragma once
// A fake USB device tree kept as files in a folder, for a media server
// process that a test starts (the program corvaneWithFakeDevices reads it):
//   v4l/<node>/name, v4l/<node>/index   as sysfs's video4linux class folder,
//   pcm                                 as ALSA's list of PCM devices,
//   capture                             the device nodes ("/dev/<node>") that
//                                       pass the capture capability check, one a line.
// Header only. Thread: the test's thread; the folder belongs to the caller.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

class FakeUsbTreeFolder
{
public:
    static constexpr const char* VideoRoot = "v4l";
    static constexpr const char* PcmList = "pcm";
    static constexpr const char* CaptureList = "capture";

    explicit FakeUsbTreeFolder(const QString& folder) : m_folder(folder)
    {
        QDir().mkpath(folder + "/" + VideoRoot);
        write(PcmList, "", false);
        write(CaptureList, "", false);
    }

    QString folder() const { return m_folder; }

    // A V4L2 node; `capture` false stands for a node that is not a capture
    // device (an output or a camera's metadata node answers the check so).
    bool addVideo(const QString& node, const QString& name, int index, bool capture)
    {
        const QString dir = QString(VideoRoot) + "/" + node;
        QDir().mkpath(m_folder + "/" + dir);
        return write(dir + "/name", name.toUtf8() + "\n", false) &&
               write(dir + "/index", QByteArray::number(index) + "\n", false) &&
               (!capture || write(CaptureList, "/dev/" + node.toUtf8() + "\n", true));
    }

    bool setPcm(const QByteArray& text) { return write(PcmList, text, false); }

private:
    bool write(const QString& relative, const QByteArray& text, bool append)
    {
        QFile file(m_folder + "/" + relative);
        if (!file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate)))
            return false;
        return file.write(text) == text.size();
    }

    QString m_folder;
};

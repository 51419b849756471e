#pragma once
// Test helper: a small ext4 disk of the test's own, an image file attached
// to a loop device and mounted on a folder to turn read-only at its first
// error (errors=remount-ro), with the file system's own error switch: an
// error of the file system as a failing disk gives one, and the disk turns
// read-only as the kernel does it. Such a disk is not mended and used again:
// a mount namespace made meanwhile by any process of the machine holds a
// copy of the mount, and with it the device, until that process ends. Needs
// root. Lives on the test's thread; the destructor unmounts (lazily) and
// lets the device go once nothing holds it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <sys/mount.h>

class LoopDisk
{
public:
    LoopDisk(const QString& image, const QString& folder) : m_image(image), m_folder(folder) {}
    ~LoopDisk()
    {
        // Detached: a copy of the mount elsewhere, or a server a failed test
        // left running, may still hold it.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        if (!m_device.isEmpty())
            QProcess::execute("losetup", {"-d", m_device});
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // Makes the file system (mebibytes large), attaches it and mounts it;
    // false with errorText() when the machine does not let the test.
    bool create(int mebibytes)
    {
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(mebibytes) * 1024 * 1024))
            return fail("the image cannot be made");
        image.close();
        if (run("mkfs.ext4", {"-q", "-F", m_image}) != 0)
            return fail("mkfs.ext4 failed");
        QByteArray out;
        if (run("losetup", {"--find", "--show", m_image}, &out) != 0 || out.trimmed().isEmpty())
            return fail("no loop device: " + QString::fromUtf8(out));
        m_device = QString::fromUtf8(out.trimmed());
        if (!QDir().mkpath(m_folder))
            return fail("the folder cannot be made");
        if (!mount())
            return false;
        if (!QFile::exists(errorSwitch()))
            return fail("the file system has no error switch " + errorSwitch());
        return true;
    }

    // An error of the file system, as a failing disk gives one: the kernel
    // turns it read-only at once. True when it is.
    bool raiseError()
    {
        QFile trigger(errorSwitch());
        if (!trigger.open(QIODevice::WriteOnly) || trigger.write("the test's disk error\n") <= 0)
            return fail("the error switch cannot be written");
        trigger.close();
        QFile probe(m_folder + "/probe");
        return !probe.open(QIODevice::WriteOnly) || fail("the disk still takes writes");
    }

    QString errorText() const { return m_error; }

private:
    bool mount()
    {
        m_mounted = run("mount", {"-o", "errors=remount-ro", m_device, m_folder}) == 0;
        return m_mounted || fail("mount failed");
    }
    QString errorSwitch() const
    {
        return "/sys/fs/ext4/" + QFileInfo(m_device).fileName() + "/trigger_fs_error";
    }
    static int run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        if (out)
            *out = process.readAll();
        return process.exitCode();
    }
    bool fail(const QString& text)
    {
        m_error = text;
        return false;
    }

    QString m_image;
    QString m_folder;
    QString m_device;
    bool m_mounted = false;
    QString m_error;
};

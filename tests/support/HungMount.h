#pragma once
// Test helper: a folder mounted over another through a pass-through FUSE
// file system (bindfs, in the foreground as a child of the test) that can be
// made to stop answering: stopAnswering() stops the file system's process,
// so that every call on the mount waits (as on a network share whose server
// is gone) until answer() lets it go on. The destructor always lets it
// answer again and unmounts it (lazily), so that no waiting call is left
// behind; the process is also killed with the test's thread should the test
// die. Lives in the test's thread; owned by the test.
#include <QProcess>
#include <QString>

class HungMount
{
public:
    HungMount() = default;
    ~HungMount();
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;

    // bindfs on the path and /dev/fuse there.
    static bool available();

    // Mounts from onto (an existing, empty folder); true once the mount is
    // there (waited for up to 20 s), else errorText() says why.
    bool mount(const QString& from, const QString& onto);
    bool stopAnswering();
    bool answer();
    // Lets it answer, unmounts it and ends its process; true once it is gone.
    bool unmount();
    QString errorText() const { return m_error; }
    QString mountPoint() const { return m_onto; }

private:
    bool isMounted() const;

    QProcess m_process;
    QString m_onto;
    QString m_error;
    bool m_stopped = false;
};

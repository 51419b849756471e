#pragma once
// The relay key check of every relayed request, cheap enough to run on each
// envelope of a flood: the hash of the media server's key ("p2pServer/key")
// is kept and made anew only when the key's text changes, and the settings
// file is re-read only when it changed on disk (its size, times or inode),
// so that a key edited in the file while the server runs holds for the
// requests that follow. The file and the key are looked at again at most
// every RecheckMs: the envelopes of one burst share one look.
// Thread: the relay link's thread (its message handler); owned by the handler.
#include <QByteArray>
#include <QElapsedTimer>
#include <QLatin1String>
#include <QString>
#include <functional>

#include <sys/types.h>

namespace VexoServerMediaClientP2P
{
class RelayKeyCheck
{
public:
    enum class Verdict
    {
        Empty, // the hash of the empty key: nobody is let in with it
        Wrong,
        Right
    };

    static constexpr qint64 RecheckMs = 10;

    RelayKeyCheck();
    Verdict check(const QString& keyHash);
    // The same for a key hash as it lies in a frame's text (plain ASCII).
    Verdict check(QLatin1String keyHash);
    // The same for a key known by a comparison alone: keyIs(hash) tells
    // whether the key is that hash, given in UTF-8 (a key written with
    // escapes).
    Verdict check(const std::function<bool(const QByteArray& hash)>& keyIs);

private:
    struct FileStamp
    {
        bool exists = false;
        off_t size = 0;
        ino_t inode = 0;
        long long modifiedNs = 0;
        long long changedNs = 0;
        bool operator==(const FileStamp& o) const
        {
            return exists == o.exists && size == o.size && inode == o.inode && modifiedNs == o.modifiedNs &&
                   changedNs == o.changedNs;
        }
    };
    static FileStamp stampOf(const QString& path);

    // Looks at the file and the key.
    void refresh();

    const QString m_emptyKeyHash;
    QElapsedTimer m_sinceRefresh;
    bool m_synced = false;
    FileStamp m_stamp;
    bool m_hashed = false;
    QString m_key;
    QString m_keyHash;
    // The two hashes in UTF-8, for keyIs.
    const QByteArray m_emptyKeyHashText;
    QByteArray m_keyHashText;
};
} // namespace VexoServerMediaClientP2P

#include "vexoDMS/clientp2p/network/RelayKeyCheck.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QFile>

#include <sys/stat.h>

namespace VexoServerMediaClientP2P
{
RelayKeyCheck::RelayKeyCheck()
    : m_emptyKeyHash(VexoCore::Utils::getPwdHash(QString())), m_emptyKeyHashText(m_emptyKeyHash.toUtf8())
{
}

RelayKeyCheck::FileStamp RelayKeyCheck::stampOf(const QString& path)
{
    FileStamp stamp;
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = info.st_size;
    stamp.inode = info.st_ino;
    stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return stamp;
}

void RelayKeyCheck::refresh()
{
    VexoCore::SettingsSimple* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
    // Re-reading the file takes its lock file: done only when the file
    // changed since it was last read here.
    const FileStamp stamp = stampOf(settings->fileName());
    if (!m_synced || !(stamp == m_stamp))
    {
        // The stamp from before the read: a change made meanwhile (or
        // written by this sync) is read at the next look.
        settings->sync();
        m_stamp = stamp;
        m_synced = true;
    }
    const QString key = settings->value("p2pServer/key", QVariant()).toString();
    if (!m_hashed || key != m_key)
    {
        m_key = key;
        m_keyHash = VexoCore::Utils::getPwdHash(key);
        m_keyHashText = m_keyHash.toUtf8();
        m_hashed = true;
    }
    m_sinceRefresh.start();
}

RelayKeyCheck::Verdict RelayKeyCheck::check(const QString& keyHash)
{
    if (!m_sinceRefresh.isValid() || m_sinceRefresh.elapsed() >= RecheckMs)
        refresh();
    // An empty key at the media server admits nobody: this test comes first.
    if (keyHash == m_emptyKeyHash)
        return Verdict::Empty;
    return keyHash == m_keyHash ? Verdict::Right : Verdict::Wrong;
}
} // namespace VexoServerMediaClientP2P

namespace VexoServerMediaClientP2P
{
RelayKeyCheck::Verdict RelayKeyCheck::check(QLatin1String keyHash)
{
    if (!m_sinceRefresh.isValid() || m_sinceRefresh.elapsed() >= RecheckMs)
        refresh();
    if (keyHash == m_emptyKeyHash)
        return Verdict::Empty;
    return keyHash == m_keyHash ? Verdict::Right : Verdict::Wrong;
}

RelayKeyCheck::Verdict RelayKeyCheck::check(const std::function<bool(const QByteArray& hash)>& keyIs)
{
    if (!m_sinceRefresh.isValid() || m_sinceRefresh.elapsed() >= RecheckMs)
        refresh();
    if (keyIs(m_emptyKeyHashText))
        return Verdict::Empty;
    return keyIs(m_keyHashText) ? Verdict::Right : Verdict::Wrong;
}
} // namespace VexoServerMediaClientP2P

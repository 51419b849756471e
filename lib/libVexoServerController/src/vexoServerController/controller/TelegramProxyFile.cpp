/*
 * Reads the Telegram helper's proxy file and merges new proxy values into it. Both public
 * operations take the same mutex and share readUnlocked; merge holds the mutex from reading the
 * old content to the final rename, so two merges in this process cannot lose each other's keys.
 */
#include "vexoServerController/controller/TelegramProxyFile.h"

#include "vexoCore/BootstrapBase.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <mutex>

namespace ServerController
{
namespace
{
std::mutex& fileMutex()
{
    // A function-local static is created on first use, and C++ makes that creation thread-safe.
    static std::mutex mutex;
    return mutex;
}
} // namespace

const QStringList& TelegramProxyFile::keys()
{
    static const QStringList names{"ip", "port", "protocol", "proxyLogin", "proxyPass"};
    return names;
}

QString TelegramProxyFile::path()
{
    return VexoCore::BootstrapBase::rootFolder() + "/lib/3rdparty/telegram/userProxy.txt";
}

QJsonObject TelegramProxyFile::read()
{
    const std::lock_guard<std::mutex> lock(fileMutex());
    return readUnlocked();
}

// The caller must hold fileMutex(). merge cannot call read() instead, because a std::mutex may not
// be locked twice by one thread.
QJsonObject TelegramProxyFile::readUnlocked()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QJsonObject();
    const QJsonDocument document = VexoCore::JsonText::parse(file.readAll());
    return document.isObject() ? document.object() : QJsonObject();
}

bool TelegramProxyFile::merge(const QJsonObject& values)
{
    const std::lock_guard<std::mutex> lock(fileMutex());
    // Starting from the present content keeps keys that values does not mention.
    QJsonObject content = readUnlocked();
    for (const QString& key : keys())
        if (values.contains(key))
            content.insert(key, values.value(key));

    // A fresh installation has no helper folder yet.
    if (!QDir().mkpath(QFileInfo(path()).absolutePath()))
        return false;
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // Owner-only before the content is written and before the rename puts it in place.
    if (!VexoCore::PrivateFiles::restrictToOwner(file))
    {
        file.cancelWriting();
        return false;
    }
    // The result is not checked here because QSaveFile remembers a write error and commit() then
    // returns false without replacing the old file.
    file.write(QJsonDocument(content).toJson(QJsonDocument::Indented));
    return file.commit();
}
} // namespace ServerController

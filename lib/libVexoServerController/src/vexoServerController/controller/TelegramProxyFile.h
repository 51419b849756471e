#pragma once
// The proxy settings file of the Telegram helper program ("userProxy.txt" in
// the helper's folder): one JSON object with the proxy keys "ip", "port",
// "protocol", "proxyLogin" and "proxyPass", shared by every owner (the last
// writer wins). Other keys in the file are kept on rewrite. The file holds a
// password, so it is written owner-only (0600) and replaced atomically.
// Static only; any thread: reads and writes go through one process-wide lock.
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace ServerController
{
class TelegramProxyFile
{
public:
    // The five proxy keys, in the file's (alphabetical) order.
    static const QStringList& keys();
    // <installation root>/lib/3rdparty/telegram/userProxy.txt
    static QString path();

    // The file's object; empty when the file is missing, unreadable, not
    // JSON or not an object. Never throws, logs nothing.
    static QJsonObject read();
    // Puts the proxy keys of values (and only those) into the file, created
    // when missing (its folder too); false when it could not be written,
    // and the file then keeps its old content.
    static bool merge(const QJsonObject& values);

private:
    static QJsonObject readUnlocked();
};
} // namespace ServerController

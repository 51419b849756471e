#pragma once
// The media server of a window suite and its list of cameras, set up as the
// suites need them through an administrator's wire connection: the server
// started on a free port without a relay, the RTSP device type, the seeded
// rows removed, cameras added.
// Thread: the test's main thread. Owner: none (free functions).
#include "FreePort.h"
#include "ServerRun.h"
#include "WireTestClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace ServerDevices
{
// Starts the server quietly on a free port, its relay port another free one
// (no relay there), and signs the wire client in as the administrator: the
// port, or 0.
inline quint16 startSignedIn(ServerRun& server, WireTestClient& wire)
{
    // (a port that another program takes between its choice and the
    // server's start is given up for another one)
    quint16 port = 0;
    const auto startOn = [&server](quint16 chosen)
    {
        server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        return server.startQuietOn(chosen);
    };
    return server.startQuietOnFreePort(port, startOn) && wire.signIn(port, "admin") ? port : 0;
}

// The id of the RTSP camera device type, or 0.
inline int rtspType(WireTestClient& wire)
{
    for (const QJsonValue& row : wire.ask("deviceType_trGetList", VexoCore::DTO()).value("entries").toArray())
        if (row.toObject().value("code").toVariant().toInt() == 2)
            return row.toObject().value("id").toVariant().toInt();
    return 0;
}

// Removes every device of the list (the seeded sample rows): false when a
// removal is refused (its answer is logged).
inline bool removeAll(WireTestClient& wire)
{
    for (const QJsonValue& row : wire.ask("device_trGetList", VexoCore::DTO()).value("entries").toArray())
    {
        const VexoCore::DTO removed = wire.ask(
            "device_trRemove", VexoCore::DTO{{"values", QJsonObject{{"id", row.toObject().value("id")}}}});
        if (!removed.value("RES").toBool())
        {
            qWarning() << "ServerDevices::removeAll:" << QJsonDocument(removed).toJson();
            return false;
        }
    }
    return true;
}

// Adds a camera of the type at the address (in the grid's cell tileIndex,
// none when negative; more values as given): its id, or 0 when the server
// refuses (its answer is logged).
inline qint64 addCamera(WireTestClient& wire, int type, const QString& name, const QString& source,
                        int tileIndex = -1, bool enabled = true, const QJsonObject& more = QJsonObject())
{
    QJsonObject values = more;
    values.insert("deviceName", name);
    values.insert("rstIdDeviceType", type);
    values.insert("source", source);
    values.insert("enabled", enabled);
    if (tileIndex >= 0)
        values.insert("tileIndex", tileIndex);
    const VexoCore::DTO created = wire.ask("device_trCreate", VexoCore::DTO{{"values", values}});
    if (!created.value("RES").toBool())
    {
        qWarning() << "ServerDevices::addCamera:" << QJsonDocument(created).toJson();
        return 0;
    }
    return created.value("entry").toObject().value("id").toVariant().toLongLong();
}
} // namespace ServerDevices

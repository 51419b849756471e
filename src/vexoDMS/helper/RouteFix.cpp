/*
 * Adds a host route to a camera by running the ip program once for each local address that passes
 * a text filter. Vexo_FixIP checks the setting, then the mask and the camera address, and only
 * then lists addresses and starts commands. Listing and running go through RouteFixSeam, which
 * uses the functions given to set(), or else the system's. Those two functions are shared state
 * under one mutex, held only while they are copied or replaced.
 */
#include "vexoDMS/helper/RouteFix.h"

#include "vexoDMS/helper/LogLine.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <mutex>

namespace Corvane
{
namespace
{
std::mutex seamMutex;
RouteFixSeam::AddressLister seamLister;
RouteFixSeam::Runner seamRunner;

QList<LocalAddress> systemAddresses()
{
    // An interface with two addresses gives two entries, so it can get two route commands.
    QList<LocalAddress> result;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            result.append({entry.ip(), interface.name()});
    return result;
}

bool runProcess(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    if (!process.waitForFinished(RouteFixSeam::WaitMs))
    {
        process.kill();
        // Waits for the killed program to be gone before process is destroyed.
        process.waitForFinished();
    }
    // Tells only that the program started: its exit code is not read, so a command that ended with
    // an error counts too.
    return true;
}

// The text of an address's IPv4 form, "0.0.0.0" when it has none.
std::string ipv4Text(const QHostAddress& address)
{
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    return QHostAddress(ok ? value : 0u).toString().toStdString();
}
} // namespace

QList<LocalAddress> RouteFixSeam::localAddresses()
{
    AddressLister lister;
    {
        // Copied under the lock but called outside it, so that a slow lister holds up no other
        // thread and one that calls set() does not deadlock.
        std::lock_guard<std::mutex> lock(seamMutex);
        lister = seamLister;
    }
    return lister ? lister() : systemAddresses();
}

bool RouteFixSeam::run(const QString& program, const QStringList& arguments)
{
    Runner runner;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        runner = seamRunner;
    }
    return runner ? runner(program, arguments) : runProcess(program, arguments);
}

bool RouteFixSeam::routeChangesAllowed()
{
    // While no settings object exists the answer is no, and no route is touched.
    if (SpSingleton<VexoCore::SettingsSimple>::handle().isNull())
        return false;
    return SpSingleton<VexoCore::SettingsSimple>::handle()->value(SettingKey, false).toBool();
}

void RouteFixSeam::set(AddressLister lister, Runner runner)
{
    std::lock_guard<std::mutex> lock(seamMutex);
    seamLister = std::move(lister);
    seamRunner = std::move(runner);
}

void RouteFixSeam::reset()
{
    set({}, {});
}

bool isPrivateIPv4Literal(const QString& text)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (!dotted.match(text).hasMatch())
        return false;
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol ||
        address.toString() != text)
        return false;
    return address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
           address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
           address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

bool Vexo_FixIP(std::string ip, std::string mask)
{
    LogLine() << VEXO_WHO << "Adding route for " << ip << " mask " << mask;
    const QString camera = QString::fromStdString(ip);
    if (!RouteFixSeam::routeChangesAllowed())
    {
        LogLine() << VEXO_WHO << "route changes are off (" << RouteFixSeam::SettingKey << ")";
        return false;
    }
    // Both must hold before a command is built, because ip becomes one of its arguments; a host
    // name stops here.
    if (mask != "255.255.255.255" || !isPrivateIPv4Literal(camera))
    {
        LogLine line;
        line.sink = &LogLine::warningSink;
        line << VEXO_WHO << "refused: only host routes to private IPv4 addresses are added";
        return false;
    }
    bool started = false;
    for (const LocalAddress& local : RouteFixSeam::localAddresses())
    {
        const std::string localText = ipv4Text(local.address);
        if (localText.find("192.168") == std::string::npos && localText.find("10.10") == std::string::npos)
        {
            LogLine line;
            line.sink = &LogLine::warningSink;
            line << VEXO_WHO << "ignored " << localText;
            continue;
        }
        LogLine() << VEXO_WHO << "adding " << ip << " to local ip " << localText;
        const QStringList arguments{"route",
                                    "add",
                                    camera + "/32",
                                    "dev",
                                    local.interfaceName,
                                    "src",
                                    QString::fromStdString(localText)};
        // The loop goes on after a success: each address that passed gets its own command, and one
        // start is enough for true.
        if (RouteFixSeam::run(QString::fromLatin1(RouteFixSeam::Program), arguments))
            started = true;
    }
    return started;
}
} // namespace Corvane

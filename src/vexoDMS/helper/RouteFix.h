#pragma once
// The route fix: after a connection to a camera failed, adds a host route to
// the camera through each local address of the machine whose text contains
// "192.168" or "10.10". On Linux it runs
//   /usr/sbin/ip route add <ip>/32 dev <interface> src <local address>
// with an argument list (no shell), only for a literal IPv4 camera address in
// a private range, only for the mask 255.255.255.255, and only while the
// setting "network/allowRouteChanges" is true (false by default; read with
// its default, never written). The local addresses and the command runner
// sit behind RouteFixSeam, which tests replace so that no real route changes.
// Thread: any; every call makes its own processes and shares nothing.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace Corvane
{
struct LocalAddress
{
    QHostAddress address;
    QString interfaceName;
};

class RouteFixSeam
{
public:
    static constexpr const char* SettingKey = "network/allowRouteChanges";
    static constexpr const char* Program = "/usr/sbin/ip";
    static constexpr int WaitMs = 30000;

    // Every address of every interface, in the order the system gives.
    using AddressLister = std::function<QList<LocalAddress>()>;
    // Runs the program with the arguments, waits up to WaitMs and kills it
    // if still running; true when it started.
    using Runner = std::function<bool(const QString& program, const QStringList& arguments)>;

    static QList<LocalAddress> localAddresses();
    static bool run(const QString& program, const QStringList& arguments);
    static bool routeChangesAllowed();

    // Tests: replace (and restore with reset) the address list and the runner.
    static void set(AddressLister lister, Runner runner);
    static void reset();
};

// True when the route command was started for at least one local address.
bool Vexo_FixIP(std::string ip, std::string mask);

// True for a literal dotted IPv4 address in 10/8, 172.16/12 or 192.168/16.
bool isPrivateIPv4Literal(const QString& text);
} // namespace Corvane

/*
 * Counts the running work of each kind, per user and for the whole server, and hands out slots
 * that pay themselves back. take() reads the caps, compares them with the counters under one
 * mutex, raises both counters and returns a shared pointer to a Release object. When the last copy
 * of that pointer goes, the Release destructor lowers the same two counters under the same mutex.
 * The pipeline, live view and device caps are only read from the settings here; their use is not
 * counted by slots.
 */
#include "vexoServerController/controller/RequestWorkCaps.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QHash>
#include <mutex>

namespace ServerController
{
namespace
{
struct Counts
{
    std::mutex mutex;
    static constexpr int Kinds = 4;
    QHash<QString, int> perUser[Kinds];
    int total[Kinds] = {};
};

Counts& counts()
{
    // Never destroyed: a job may release its slot while statics go away.
    static auto* c = new Counts;
    return *c;
}

int index(RequestWorkCaps::Kind kind)
{
    return static_cast<int>(kind);
}

// Reads the cap afresh, so a changed setting counts from the next take. Text, a negative number or
// a missing settings object gives the fallback. 0 is accepted and refuses everything, since 0 held
// is already >= 0.
int setting(const QString& key, int fallback)
{
    const auto& settings = SpSingleton<VexoCore::SettingsSimple>::handle();
    if (settings.isNull())
        return fallback;
    bool ok = false;
    const int value = settings->value(key, fallback).toInt(&ok);
    return ok && value >= 0 ? value : fallback;
}

// Gives the owner's slot back when the last holder lets it go.
class Release
{
public:
    Release(int kind, QString owner) : m_kind(kind), m_owner(std::move(owner)) {}
    ~Release()
    {
        Counts& c = counts();
        std::lock_guard<std::mutex> lock(c.mutex);
        --c.total[m_kind];
        auto it = c.perUser[m_kind].find(m_owner);
        // An entry that drops to 0 is erased, so the hash holds only owners with running work.
        if (it != c.perUser[m_kind].end() && --it.value() <= 0)
            c.perUser[m_kind].erase(it);
    }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

private:
    int m_kind;
    QString m_owner;
};
} // namespace

RequestWorkCaps::Caps RequestWorkCaps::caps(Kind kind)
{
    switch (kind)
    {
    case Kind::DeviceTest:
        return {setting("limits/deviceTestsPerUser", DefaultDeviceTestsPerUser),
                setting("limits/deviceTestsPerServer", DefaultDeviceTestsPerServer)};
    case Kind::DeviceSearch:
        return {setting("limits/searchesPerUser", DefaultSearchesPerUser),
                setting("limits/searchesPerServer", DefaultSearchesPerServer)};
    case Kind::AccountLink:
        return {AccountLinksPerUser, setting("limits/accountLinksPerServer", DefaultAccountLinksPerServer)};
    case Kind::PhotoFaces:
        return {setting("limits/photosPerUser", DefaultPhotosPerUser),
                setting("limits/photosPerServer", DefaultPhotosPerServer)};
    }
    return {};
}

RequestWorkCaps::Caps RequestWorkCaps::pipelineCaps()
{
    return {setting("limits/pipelinesPerUser", DefaultPipelinesPerUser),
            setting("limits/pipelinesPerServer", DefaultPipelinesPerServer)};
}

RequestWorkCaps::Caps RequestWorkCaps::liveViewCaps()
{
    return {setting("limits/liveViewsPerUser", DefaultLiveViewsPerUser),
            setting("limits/liveViewsPerServer", DefaultLiveViewsPerServer)};
}

RequestWorkCaps::Caps RequestWorkCaps::deviceCaps()
{
    return {setting("limits/devicesPerUser", DefaultDevicesPerUser),
            setting("limits/devicesPerServer", DefaultDevicesPerServer)};
}

RequestWorkCaps::Slot RequestWorkCaps::take(Kind kind, const QVariant& idOwner)
{
    const Caps limit = caps(kind);
    const int k = index(kind);
    const QString owner = idOwner.toString();
    Counts& c = counts();
    std::lock_guard<std::mutex> lock(c.mutex);
    // With the default search caps (2 and 8), a user's third search is refused, and so is a fifth
    // user's first while four users hold two each. Check and increment share one lock, so two
    // requests cannot both get the last slot.
    if (c.total[k] >= limit.perServer || c.perUser[k].value(owner) >= limit.perUser)
        return Slot();
    ++c.total[k];
    ++c.perUser[k][owner];
    return std::make_shared<Release>(k, owner);
}

int RequestWorkCaps::held(Kind kind)
{
    Counts& c = counts();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.total[index(kind)];
}
} // namespace ServerController

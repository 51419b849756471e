#pragma once
// Caps on the work that requests start (camera source tests, camera
// searches, Telegram account links, the face search in an uploaded photo,
// which holds the requesting connection's thread and some hundreds of MB
// while it runs): at most a number per user and a number for the whole
// server run at once. A request takes a slot before it starts its work and
// the work holds the slot until it ends; a request that finds no free slot
// is refused (NotAllowedCode), nothing waits in a queue.
// The caps are read from the settings file at each take, with the defaults
// below (the file is not written): "limits/deviceTestsPerUser",
// "limits/deviceTestsPerServer", "limits/searchesPerUser",
// "limits/searchesPerServer", "limits/accountLinksPerServer",
// "limits/photosPerUser", "limits/photosPerServer"; an account link is one per
// user at a time.
// Camera pipelines that requests make (a camera added or switched on, its
// source changed) are capped too, by what runs rather than by slots:
// "limits/pipelinesPerUser" (the pipelines the owner's enabled cameras run
// on) and "limits/pipelinesPerServer" (every pipeline of the server); the
// pipelines of stored cameras that start-up makes are never refused. Live
// views likewise, by the RTP senders that run: "limits/liveViewsPerUser"
// (those on the owner's cameras) and "limits/liveViewsPerServer"; and camera
// rows: "limits/devicesPerUser" and "limits/devicesPerServer".
// Process-wide state; every member is safe from any thread.
#include <QString>
#include <QVariant>
#include <memory>

namespace ServerController
{
class RequestWorkCaps
{
public:
    enum class Kind
    {
        DeviceTest,
        DeviceSearch,
        AccountLink,
        PhotoFaces
    };

    static constexpr int DefaultDeviceTestsPerUser = 4;
    static constexpr int DefaultDeviceTestsPerServer = 32;
    static constexpr int DefaultSearchesPerUser = 2;
    static constexpr int DefaultSearchesPerServer = 8;
    static constexpr int AccountLinksPerUser = 1;
    static constexpr int DefaultAccountLinksPerServer = 8;
    static constexpr int DefaultPhotosPerUser = 1;
    static constexpr int DefaultPhotosPerServer = 2;
    static constexpr int DefaultPipelinesPerUser = 64;
    static constexpr int DefaultPipelinesPerServer = 256;
    static constexpr int DefaultLiveViewsPerUser = 64;
    static constexpr int DefaultLiveViewsPerServer = 256;
    static constexpr int DefaultDevicesPerUser = 1024;
    static constexpr int DefaultDevicesPerServer = 16384;

    // Held by the running work; the slot is free again when the last copy goes.
    using Slot = std::shared_ptr<void>;

    struct Caps
    {
        int perUser = 0;
        int perServer = 0;
    };
    static Caps caps(Kind kind);
    // The caps on camera pipelines.
    static Caps pipelineCaps();
    // The caps on running live views (RTP senders).
    static Caps liveViewCaps();
    // The caps on camera rows.
    static Caps deviceCaps();

    // A slot for the owner's work of that kind, or an empty pointer when the
    // owner's or the server's cap is reached.
    static Slot take(Kind kind, const QVariant& idOwner);
    // Slots of that kind held now (for the whole server).
    static int held(Kind kind);
};
} // namespace ServerController

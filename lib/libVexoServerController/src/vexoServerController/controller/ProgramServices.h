#pragma once
// What the request controllers need of the program above them: the orderly
// stop of the server, the camera search, the runs of the Telegram helper
// program and the program's tracked background jobs. The program implements it (Corvane::ServerServices) and
// start-up installs it once, on the main thread, before the TCP server listens; the orderly stop removes it
// after the connection threads have ended. Tests install a fake. The relay link, the other service from
// above, keeps its own seam, RelayClientInterface (ControllerBase::setSpClientNetwork).
//
// Called from the thread that serves a request (a connection thread, or the
// relay link's thread for a relayed request) and from the controllers' own
// worker threads: every implementation is safe from any thread. Owned by
// the installed shared pointer; a caller keeps its copy for one call.
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace ServerController
{
class ProgramServices
{
public:
    virtual ~ProgramServices() = default;

    // The orderly stop of the whole server, as the tray's "Stop server":
    // the local client gets its stop notice, then the program ends.
    virtual void stopServer(const QString& reason) = 0;

    // Starts the camera search searchUuid for a requester (params "sign",
    // "idOwner", "onlyUsb"), stored with the requester's "idOwner"; false
    // when the key is already searching (it keeps its search, nothing starts).
    // The search holds slot (RequestWorkCaps) until it has ended.
    virtual bool beginCameraSearch(const QString& searchUuid, const QJsonObject& params,
                                   std::shared_ptr<void> slot) = 0;
    // Ends the camera search searchUuid (params "sign", "idOwner",
    // "searchUuid"); false, with nothing changed, when another "idOwner"
    // began it; throws std::runtime_error for an unknown key.
    virtual bool stopCameraSearch(const QString& searchUuid, const QJsonObject& params) = 0;

    // Tests a camera source in the background and returns at once: a
    // network source (rtsp, http, https) that does not open within timeoutMs
    // gets host routes towards its host. The outcome is reported to nobody.
    // The test holds slot (RequestWorkCaps) until it has ended.
    virtual void testCameraSource(const QString& source, int timeoutMs, std::shared_ptr<void> slot) = 0;

    // One run of the Telegram helper program for the owner: no argument
    // unlinks, one (the phone) links; archiveId is invalid for both. True
    // when the run started and reported no error.
    virtual bool runTelegramHelper(const QStringList& args, const QVariant& idOwner,
                                   const QVariant& archiveId) = 0;

    // Runs job in the background as one of the program's tracked jobs (an
    // account link, for example): the orderly stop tells the jobs to end and
    // waits for them within its bound. False, with nothing started, once the
    // stop has begun.
    virtual bool startJob(const QString& name, std::function<void()> job) = 0;

    // The server's own folders (settings, data and logs, the video archive):
    // a video-file camera may not read from them.
    virtual QStringList serverFolders() const = 0;

    // The installed services; an empty pointer (which throws when used)
    // before start-up installed them or after the stop removed them.
    static VexoCore::SharedPointerEx<ProgramServices> installed();
    // Installs (or, with an empty pointer, removes) the services.
    static void install(VexoCore::SharedPointerEx<ProgramServices> services);
};
} // namespace ServerController

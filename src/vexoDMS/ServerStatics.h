#pragma once
// Process-wide values of the media server that several of its units share:
// the paths of the external helper programs and of the exchange folder
// (relative to the application directory), the fixed texts of every YouTube
// upload, the locks that serialise the uploads and the helper runs, and the
// objects that start-up keeps. Constants are read from any thread; the
// start-up objects belong to the main thread.
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QJsonArray>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class QTcpSocket;

namespace P2PClientController
{
class AuthController;
}

namespace Corvane
{
// External helper programs and the exchange folder; every user puts the
// application directory and "/" in front of them.
extern const std::string telegramHelperDir;
extern const std::string telegramHelperPath;
extern const std::string youtubeHelperDir;
extern const std::string youtubeHelperPath;
extern const std::string onvifHelperPath;
extern const std::string tempJsonDir;

// Texts of every YouTube upload.
extern const std::string youtubeTitlePrefix;
extern const std::string youtubeDescriptionSuffix;
const QJsonArray& youtubeTags();

// One upload job of each service at a time; one Telegram helper run at a time.
extern std::mutex telegramUploadMutex;
extern std::mutex youtubeUploadMutex;
extern std::mutex telegramRunMutex;

// The Telegram helper's state per owner id, filled on first use of an owner
// (getTelegramManager) and never emptied; guarded by telegramManagersMutex.
struct telegramManager;
extern std::unordered_map<int, std::shared_ptr<telegramManager>> telegramManagers;
extern std::recursive_mutex telegramManagersMutex;

// The start-up database connection "MASTER": set by the database step, used
// by the later start-up steps, the tray icon and the old-file clean-up, all on
// the main thread; released by the orderly stop.
VexoCore::SharedPointerEx<VexoCore::DBSimple>& startupDB();

// The socket of the single-instance check; made by the check, released by
// the orderly stop. Main thread only.
std::unique_ptr<QTcpSocket>& serverProbeSocket();

// The relay link's "auth" controller: made by the relay-link step, lives in
// the main thread, released by the orderly stop.
VexoCore::SharedPointerEx<P2PClientController::AuthController>& relayAuthController();
} // namespace Corvane

/*
 * Holds the single definitions behind the shared constants, locks and start-up objects. The
 * constants and locks are plain namespace objects, while the tag list and the start-up objects sit
 * in function-local statics, built on the first call and handed out by reference. A caller
 * therefore fills or releases a start-up object through its accessor, and the next caller sees the
 * change.
 */
#include "ServerStatics.h"

#include "vexoDMS/clientp2p/network/AuthController.h"
#include "vexoDMS/server/threads/telegramManager.h"

#include <QTcpSocket>

namespace Corvane
{
// Linux builds of the helper programs carry no ".exe" suffix.
const std::string telegramHelperDir = "../lib/3rdparty/telegram/";
// Needs the directory defined above it: objects in one source file are initialised from top to
// bottom.
const std::string telegramHelperPath = telegramHelperDir + "pellmora";
const std::string youtubeHelperDir = "../lib/3rdparty/youtube/";
const std::string youtubeHelperPath = youtubeHelperDir + "drosket";
const std::string onvifHelperPath = "../lib/3rdparty/onvif/tessary";
const std::string tempJsonDir = "../var/lib/vexoDMS/tempJSonFolder/";

const std::string youtubeTitlePrefix = "Vexoscope motion detection ";
const std::string youtubeDescriptionSuffix = ". \n\nFree download from: https://vexoscope.example.org";

const QJsonArray& youtubeTags()
{
    static const QJsonArray tags{"vexoscope video surveillance",
                                 "webcams",
                                 "vexoscope camera software",
                                 "live webcam",
                                 "web camera",
                                 "vexoscope",
                                 "free camera recorder",
                                 "vexoscope.example.org",
                                 "video surveillance",
                                 "surveillance"};
    return tags;
}

std::mutex telegramUploadMutex;
std::mutex youtubeUploadMutex;
std::mutex telegramRunMutex;
std::unordered_map<int, std::shared_ptr<telegramManager>> telegramManagers;
// Recursive, so a thread that already holds it can lock it again without blocking itself.
std::recursive_mutex telegramManagersMutex;

VexoCore::SharedPointerEx<VexoCore::DBSimple>& startupDB()
{
    static VexoCore::SharedPointerEx<VexoCore::DBSimple> db;
    return db;
}

std::unique_ptr<QTcpSocket>& serverProbeSocket()
{
    // Empty until a caller assigns a socket; destroying it needs the full QTcpSocket type, hence
    // the include.
    static std::unique_ptr<QTcpSocket> socket;
    return socket;
}

VexoCore::SharedPointerEx<P2PClientController::AuthController>& relayAuthController()
{
    static VexoCore::SharedPointerEx<P2PClientController::AuthController> controller;
    return controller;
}
} // namespace Corvane

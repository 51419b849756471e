#pragma once
// The relay link's reactions around its credentials at the relay server
// ("p2pServer/user", "p2pServer/pwd") and its relay key ("p2pServer/key"):
// after each connection it signs in with stored credentials or signs up
// without them; a sign-up stores the new credentials and a new 8-character
// key, then reconnects; a refused sign-in ("auth_saFailed") forgets the
// credentials and reconnects (and so signs up); a successful sign-in turns
// the wrap flag on. Also the two key replies of the request handler.
// Thread: each function runs in the thread that emits the signal it is
// connected to (start-up connects them directly): connectionSetUp in the
// link's thread or the main thread, signIn/signUp and the key replies in the
// link's thread, the answer reactions in the main thread. Static only.
#include "vexoCore/DTO.h"

#include <QJsonObject>

namespace ClientBase
{
class ClientNetworkSimple;
}
namespace ClientController
{
class AuthControllerBase;
}

namespace VexoServerMediaClientP2P
{
class RelayCredentials
{
public:
    static constexpr int KeyLength = 8;

    // Chooses sign-in or sign-up, clears the wrap flag, sets "host" and
    // "port" from the settings and asks the link to (re)connect.
    static void connectionSetUp(ClientBase::ClientNetworkSimple* link);
    static void signIn(ClientController::AuthControllerBase* auth);
    static void signUp(ClientController::AuthControllerBase* auth);
    static void enterWrappedMode(ClientBase::ClientNetworkSimple* link, const QJsonObject& answer);
    static void storeCredentials(ClientBase::ClientNetworkSimple* link, const QJsonObject& answer);
    static void forgetCredentials(ClientBase::ClientNetworkSimple* link);

    // Sends {"FN": fn} wrapped to the request's sender (params "remoteSign").
    static void replyToSender(ClientBase::ClientNetworkSimple* link, const SpDto& params, const QString& fn);
};
} // namespace VexoServerMediaClientP2P

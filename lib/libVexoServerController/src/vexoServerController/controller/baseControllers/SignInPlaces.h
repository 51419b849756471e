#pragma once
// The places that gave a sign its right password, kept in the database
// (table "signInPlaces", a few per sign) so that a guesser never slows the
// owner there, also after a restart; and the device tokens: a right
// sign-in is given a token (64 hexadecimal digits) that the client keeps
// for this server and sign and sends with its next sign-ins, wherever it
// is; the server keeps only its digest, as one of the sign's places.
// Thread: any; each call uses the caller's database connection. No state
// of its own (the guessing delays' process-wide object holds the places).
#include <QString>
#include <string>

namespace VexoCore
{
class DBSimple;
}

namespace ServerController
{
class SignInPlaces
{
public:
    // Makes every stored place known again (at start, after the tables).
    static void load(VexoCore::DBSimple* db, const std::string& logName);
    // A right sign-in of sign from origin, with the token the client sent
    // (asksToken: the sign-in holds the token's key, empty when the client
    // has none yet): the places are marked known and stored where new.
    // Returns the token for the client to keep: the one it sent, when it
    // is the sign's; else a new one; none for a client that did not ask (an
    // older one), whose sign-ins make no device place. A failed write is
    // logged, and the place stays known while the server runs. Places are
    // stored only while the sign's user exists: when it was removed
    // meanwhile, none is stored, the sign's known places are forgotten and
    // no token is given.
    static QString succeeded(VexoCore::DBSimple* db, const std::string& logName, const QString& sign,
                             const QString& origin, const QString& password, bool asksToken,
                             const QString& sentToken);
    // The request key of the token, in a sign-in and in its answer.
    static constexpr const char* TokenKey = "deviceToken";
};
} // namespace ServerController

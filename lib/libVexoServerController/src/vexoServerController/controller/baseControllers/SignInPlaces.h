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
    // older one), whose sign-ins make no device place. A store the database
    // does not take within StoreLockWaitMs (or refuses) is left to
    // SignInPlaceWrites, and the sign-in does not wait for it; without one
    // running, the store waits as any write does and a failure is logged.
    // The place stays known while the server runs. Places are stored only
    // while the sign's user exists: when it was removed meanwhile, none is
    // stored, the sign's known places are forgotten and no token is given.
    static QString succeeded(VexoCore::DBSimple* db, const std::string& logName, const QString& sign,
                             const QString& origin, const QString& password, bool asksToken,
                             const QString& sentToken);
    // Stores the place of the sign, last signed in from at `at` (ms since the
    // epoch), and drops the sign's longest unused places beyond its share;
    // false, with nothing stored, when the sign's user does not exist.
    // Throws when the database refuses.
    static bool store(VexoCore::DBSimple* db, const QString& sign, const QString& place, qint64 at);
    // How long a sign-in's store waits for a lock another connection holds.
    static constexpr int StoreLockWaitMs = 500;
    // The request key of the token, in a sign-in and in its answer.
    static constexpr const char* TokenKey = "deviceToken";
};
} // namespace ServerController

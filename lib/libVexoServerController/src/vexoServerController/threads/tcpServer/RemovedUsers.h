#pragma once
// The users removed while the server runs, by id. A removed user's
// connections are ended and its relayed requests refused: a connection that
// signed in, or a relayed request whose password was checked, just before
// the removal finds its user here afterwards and goes no further. Ids are
// never given twice, so an id once here never names another user. Holds one
// id per removal, which only the administrator asks for; forgotten at the
// next start, when the removed rows can sign in no more anyway.
// Process-wide; any thread (one mutex).

namespace ServerController
{
class RemovedUsers
{
public:
    static void add(long long id);
    // The removal failed after all: the user stays.
    static void forget(long long id);
    static bool contains(long long id);
};
} // namespace ServerController

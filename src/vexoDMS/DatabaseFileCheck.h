#pragma once
// The start-up check of the SQLite database file, before the server opens
// it for good: a file that is empty although the server has run before, a
// damaged file, one that cannot be written, or one another process holds
// locked beyond the busy time ends the start-up with a text
// that says what is wrong (with SQLite's own words) and what the user can do.
// The file's content is never changed; a file an earlier version left in
// write-ahead mode is turned to the server's rollback journal (DBSimple)
// here, while no other connection of the server has it open; while another
// process has it open, that is asked for again until the busy time has
// passed. Static only; the main thread at start-up.
#include <QString>

namespace Corvane
{
class DatabaseFileCheck
{
public:
    // Throws std::runtime_error with the reason when the server must not
    // start on the file <folder>/main.db. firstRun: the setting
    // "server/isFirstRun"; settingsPath: the settings file, named in the text.
    static void check(const QString& folder, bool firstRun, const QString& settingsPath);
    // Why the database folder could not be made (or made owner-only): the
    // folder that refused and the system's reason, in words.
    static QString folderProblem(const QString& folder);
};
} // namespace Corvane

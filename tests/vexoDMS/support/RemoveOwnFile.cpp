// Loaded into the media server through LD_PRELOAD by the start-up suite: before
// main() it removes the program's own file, as a removal or replacement of
// the file while the program starts would. It removes only a file named
// corvane under the folder REMOVE_OWN_FILE_UNDER names (a test's temporary
// run folder), and programs started from there do not load it.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
__attribute__((constructor)) void removeOwnFile()
{
    ::unsetenv("LD_PRELOAD");
    const char* under = std::getenv("REMOVE_OWN_FILE_UNDER");
    char path[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (!under || std::strlen(under) < 2 || length <= 0)
        return;
    const char* name = std::strrchr(path, '/');
    if (std::strncmp(path, under, std::strlen(under)) == 0 && name && std::strcmp(name, "/corvane") == 0)
        ::unlink(path);
}
} // namespace

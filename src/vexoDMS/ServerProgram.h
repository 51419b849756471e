#pragma once
// The media server program as a whole: the application object, start-up
// from inside the event loop, and the orderly stop once the loop has ended.
// corvane's main is this one call; a test program that prepares something
// first (a fake device tree) runs the same server through it.
// Thread: the process's main thread, once per process.
namespace Corvane
{
class ServerProgram
{
public:
    // Runs the server to its end and returns the process's exit code. When a
    // service did not stop in time the process ends here, without the
    // destructors of the remaining statics. When the display connection
    // breaks (Qt then ends the process at once), it stops the services the
    // same way and ends with 1, without those destructors.
    static int run(int argc, char* argv[]);
};
} // namespace Corvane

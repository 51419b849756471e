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
    // Runs the server to its end and ends the process with its exit code:
    // after the stop steps (or once the stop has overrun its bound), with
    // the settings file and the row journal final and the logs written out,
    // but without the destructors of the statics, which would only wait for
    // what the steps could not stop. When the display connection breaks (Qt
    // then ends the process at once), it stops the services the same way
    // and ends with 1. Returns only in name (the exit code type for main).
    static int run(int argc, char* argv[]);
};
} // namespace Corvane

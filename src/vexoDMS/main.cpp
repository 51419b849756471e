// Entry of the media server (see ServerProgram).
#include "vexoDMS/ServerProgram.h"

int main(int argc, char* argv[])
{
    return Corvane::ServerProgram::run(argc, argv);
}

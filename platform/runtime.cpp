// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "platform/runtime.hpp"
#include <cstdlib>
namespace platform {
ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
const void* ErrorAddr = nullptr;
void Halt(int code) { std::exit(code); }
void RunError(int code) { std::exit(code); }
int RunProgram(int, char**, ProgramBody) { return 0; }
}

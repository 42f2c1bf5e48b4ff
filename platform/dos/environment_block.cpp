// The program's DOS environment block, built once at start from the host environment:
// NAME=value entries each ended by NUL, a second NUL after the last; COMSPEC first, and
// which programs may stand there for a command that names a file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"

extern char** environ;  // NOLINT: the host environment

namespace platform {
namespace {

std::vector<char> Block;  // owner: platform/environment_block

bool IsComspec(std::string_view entry) { return entry.substr(0, 8) == "COMSPEC="; }

void Append(std::string_view entry) {
    Block.insert(Block.end(), entry.begin(), entry.end());
    Block.push_back('\0');
}

}  // namespace

namespace dos {

void BuildEnvironmentBlock() {
    Block.clear();
    // On Linux the command interpreter is the user's shell.
    std::string comspec;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (IsComspec(*entry) && (*entry)[8] != '\0') {
            comspec = *entry;
            break;
        }
    }
    if (comspec.empty()) {
        // Only a shell that takes the file name as $1; fish, tcsh and the like read the
        // command differently, so commands then run through /bin/sh.
        const char* shell = std::getenv("SHELL");
        comspec = std::string("COMSPEC=") + (shell != nullptr && IsPosixShell(shell) ? shell : "/bin/sh");
    }
    Append(comspec);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // An empty entry would end the list early.
        if (**entry == '\0' || IsComspec(*entry)) continue;
        Append(*entry);
    }
    Block.push_back('\0');
}

}  // namespace dos

bool IsPosixShell(std::string_view programPath) {
    const std::size_t slash = programPath.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? programPath : programPath.substr(slash + 1));
    // DOS paths are upper case; host names of the shells are lower case.
    if (programPath.size() >= 2 && programPath[1] == ':')
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view shell :
         {"sh", "ash", "dash", "bash", "zsh", "ksh", "ksh93", "mksh", "yash", "posh"})
        if (name == shell) return true;
    return false;
}

std::span<const char> EnvironmentBlock() {
    dos::EnsureStarted();
    return Block;
}

}  // namespace platform

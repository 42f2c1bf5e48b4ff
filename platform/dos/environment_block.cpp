// The program's DOS environment block, built once at start from the host environment:
// NAME=value entries each ended by NUL, a second NUL after the last; COMSPEC first.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
        const char* shell = std::getenv("SHELL");
        comspec = std::string("COMSPEC=") + (shell != nullptr && *shell != '\0' ? shell : "/bin/sh");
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

std::span<const char> EnvironmentBlock() {
    dos::EnsureStarted();
    return Block;
}

}  // namespace platform

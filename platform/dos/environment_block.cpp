// The program's DOS environment block, built once at start from the host environment:
// NAME=value entries each ended by NUL, a second NUL after the last; COMSPEC first, and
// which programs may stand there for a command that names a file.
#include <sys/stat.h>
#include <unistd.h>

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

std::string InFolder(const std::string& folder, std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + std::string(name);
}

bool IsProgram(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Commands run in a tagged file's folder, where anyone who can write there could plant a
// program: a relative interpreter path, or a name that a relative entry of PATH would find
// there, is taken from the folder the program starts in (as a relative drive folder is),
// once, at start. A DOS path ("C:\BIN\SH") goes through the drive table as it is.
std::string FromStartFolder(const std::string& program, const std::string& startFolder) {
    if (program.empty() || program.front() == '/' || (program.size() >= 2 && program[1] == ':'))
        return program;
    if (program.find('/') != std::string::npos) return InFolder(startFolder, program);
    const char* path = std::getenv("PATH");
    std::string_view entries = path != nullptr ? path : "";
    while (true) {
        const std::size_t colon = entries.find(':');
        const std::string_view entry = entries.substr(0, colon);
        // An empty entry is the current folder.
        const std::string candidate = InFolder(InFolder(startFolder, entry.empty() ? "." : entry), program);
        if (IsProgram(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        entries.remove_prefix(colon + 1);
    }
    return program;  // not found now: the execute service reports it as not found
}

void Append(std::string_view entry) {
    Block.insert(Block.end(), entry.begin(), entry.end());
    Block.push_back('\0');
}

}  // namespace

namespace dos {

void BuildEnvironmentBlock(const std::string& startFolder) {
    Block.clear();
    // On Linux the command interpreter is the user's shell.
    std::string comspec;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (IsComspec(*entry) && (*entry)[8] != '\0') {
            comspec = *entry + 8;
            break;
        }
    }
    if (comspec.empty()) {
        // Only a shell that takes the file name as $1; fish, tcsh and the like read the
        // command differently, so commands then run through /bin/sh.
        const char* shell = std::getenv("SHELL");
        comspec = shell != nullptr && IsPosixShell(shell) ? shell : "/bin/sh";
    }
    Append("COMSPEC=" + FromStartFolder(comspec, startFolder));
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

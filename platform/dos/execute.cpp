// Runs a program as a child and waits for it: the DOS switch "/c X" becomes "-c X", or the
// words are given as they are; the terminal is in its normal mode meanwhile and Ctrl-C
// belongs to the child.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console/console_library.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/terminal.hpp"

extern char** environ;  // NOLINT: the host environment, passed on unchanged

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> ChildArguments(const std::string& program, std::string_view tail) {
    std::vector<std::string> words{program};
    std::string_view rest = tail;
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.size() >= 2 && rest[0] == '/' && (rest[1] == 'c' || rest[1] == 'C') &&
        (rest.size() == 2 || IsBlank(rest[2]))) {
        rest.remove_prefix(rest.size() == 2 ? 2 : 3);
        words.emplace_back("-c");
        words.emplace_back(rest);
        return words;
    }
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end])) ++end;
        words.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    }
    return words;
}

// SIGINT and SIGQUIT ignored in the program while the child runs, as system() does.
class ChildSignals {
public:
    ChildSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &savedInt_);
        ::sigaction(SIGQUIT, &ignore, &savedQuit_);
    }
    ~ChildSignals() {
        // A Ctrl-C typed while the child ran is still pending for the program (a signal
        // blocked in every thread, as the break signals are, is kept even while ignored,
        // and the terminal's signal thread leaves it alone meanwhile): it was the child's,
        // so it is taken here, before breaks are the program's again.
        sigset_t interrupts;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGQUIT);
        const timespec now{};
        while (::sigtimedwait(&interrupts, nullptr, &now) > 0) {
        }
        ::sigaction(SIGINT, &savedInt_, nullptr);
        ::sigaction(SIGQUIT, &savedQuit_, nullptr);
    }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;

private:
    struct sigaction savedInt_ {};
    struct sigaction savedQuit_ {};
};

// Spawns and waits; 0, 2 (cannot be found or started) or 8 (no memory or processes).
int SpawnAndWait(const std::string& program, const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));  // NOLINT: exec's type
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Every signal at its default action in the child, SIGINT and SIGQUIT included (the
    // program ignores them meanwhile) and any other the program ignores (SIGPIPE).
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    // glibc reports a failed exec as the result of the spawn itself.
    int failure = program.find('/') == std::string::npos
                      ? ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv.data(), environ)
                      : ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return DosErrorFromErrno(failure) == DosNotEnoughMemory ? DosNotEnoughMemory : DosFileNotFound;

    NoteRunningChild(child);
    // Counted before the wait: a stop of the whole job (Ctrl-Z) stops the program within
    // it, before the child's stop is reported.
    unsigned stops = ProgramStops();
    int status = 0;
    for (;;) {
        if (::waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!WIFSTOPPED(status)) break;
        TakeChildStop(child, WSTOPSIG(status), stops);
        stops = ProgramStops();
    }
    NoteRunningChild(0);
    return DosOk;
}

// The host program for a DOS path (through the drive table) or a host path; empty when
// there is none.
std::string HostProgram(std::string_view programPath) {
    if (programPath.size() >= 2 && programPath[1] == ':') {
        int error = DosOk;
        std::optional<std::string> host = ResolveDosPath(programPath, &error);
        return host ? *host : std::string();
    }
    return std::string(programPath);
}

int Run(const std::string& program, const std::vector<std::string>& words) {
    bool terminal = TerminalInstalled();
    if (terminal) ActiveTerminal().SuspendForChild(TextAttr);
    int result = DosOk;
    {
        ChildSignals signals;
        result = SpawnAndWait(program, words);
    }
    if (terminal) ActiveTerminal().ResumeAfterChild();
    return result;
}

}  // namespace

int Execute(std::string_view programPath, std::string_view commandTail) {
    const std::string program = HostProgram(programPath);
    if (program.empty()) return DosFileNotFound;
    return Run(program, ChildArguments(program, commandTail));
}

int ExecuteWords(std::string_view programPath, std::span<const std::string> arguments) {
    const std::string program = HostProgram(programPath);
    if (program.empty()) return DosFileNotFound;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Run(program, words);
}

}  // namespace platform

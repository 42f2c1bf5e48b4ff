// Running a shell in a process group of its own and seeing what it left behind.
#include "support/shell_run.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

// Finds shells by absolute path and runs one under a deadline, which matters because execv does no
// PATH search. The child leads a new process group whose id is its pid, and signals and waits go
// to the negative of that id, so they reach its descendants in the group too.
std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/bin/", "/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

std::vector<PosixShell> InstalledPosixShells(std::vector<std::string>* missing) {
    const struct {
        const char *label, *program, *word;
        bool ansi;
    } known[] = {
        {"sh", "sh", nullptr, false},
        {"dash", "dash", nullptr, false},
        {"bash", "bash", nullptr, true},
        {"zsh", "zsh", nullptr, true},
        {"mksh", "mksh", nullptr, true},
        {"ksh93", "ksh93", nullptr, true},
        {"busybox ash", "busybox", "ash", true},
        {"yash", "yash", nullptr, false},
        {"posh", "posh", nullptr, false},
    };
    std::vector<PosixShell> shells;
    for (const auto& k : known) {
        const std::string path = FindProgram(k.program);
        if (path.empty()) {
            if (missing != nullptr) missing->push_back(k.label);
            continue;
        }
        PosixShell shell{k.label, {path}, k.ansi};
        // Busybox picks its applet from the first word, so its command becomes the path followed
        // by "ash".
        if (k.word != nullptr) shell.Command.emplace_back(k.word);
        shells.push_back(shell);
    }
    return shells;
}

namespace {

// Reaps what of the group has ended (orphans come to this process, a subreaper); true
// while anything of it still runs.
bool GroupRuns(pid_t group) {
    // Ended processes stay in the group until they are reaped, and signal 0 would still find them,
    // so reaping comes first.
    int status = 0;
    while (::waitpid(-group, &status, WNOHANG) > 0) {
    }
    return ::kill(-group, 0) == 0;
}

void KillGroup(pid_t group) {
    ::kill(-group, SIGKILL);
    // These waits block until no child of the group is left, so nothing of it remains when the
    // caller goes on.
    int status = 0;
    while (::waitpid(-group, &status, 0) > 0 || errno == EINTR) {
    }
}

}  // namespace

GroupRun RunInGroup(const std::vector<std::string>& words, const std::string& folder, const std::string& out,
                    const std::string& err, int seconds) {
    // Orphaned grandchildren are handed to this process, which lets waitpid collect them. The
    // setting is process-wide, and the static makes the call once even with several threads.
    static const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
    // Everything the child needs is made before the fork.
    std::vector<std::string> argv = words;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int input = ::open("/dev/null", O_RDONLY);
        const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Setup failures end with 126 and a failed exec with 127. _exit skips the parent's exit
        // handlers and buffered output copied by the fork.
        if (input < 0 || output < 0 || errors < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(errors, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Parent and child both call setpgid, so the group exists whichever of them runs first.
    GroupRun run;
    if (pid < 0) return run;
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // Zero means the shell is still running, so the loop polls every 200 microseconds and looks at
    // the deadline between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.TimedOut = true;
            KillGroup(pid);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A process that ends with the shell may take a moment; one still there after that
    // was left running.
    for (int tries = 0; tries < 20 && GroupRuns(pid); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Reached after at most 20 waits of 5 ms, about 100 ms of grace.
    if (GroupRuns(pid)) {
        run.LeftProcesses = true;
        KillGroup(pid);
    }
    return run;
}

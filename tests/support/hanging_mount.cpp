// The hanging-folder filesystem started for a test and always stopped and unmounted again,
// also when the test fails or its process dies (the daemon dies with it).
#include "support/hanging_mount.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Runs a filesystem daemon as a child process and follows it from outside: the mount table tells
// when it is ready, its log tells when a request hangs. The constructor either ends with the mount
// in place or leaves a reason and no daemon. Stop ends the daemon first and unmounts afterwards,
// and the destructor calls it before removing the folder that held the mount point and the logs.
bool Mounted(const std::string& mountPoint) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth field of a mountinfo line is the mount point; shorter lines are passed over.
        if (fields >> id >> parent >> device >> root >> point && point == mountPoint) return true;
    }
    return false;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    // Empty entries in PATH are skipped, so the current folder is not searched through them.
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Waits for a child for up to timeout; true when it ended.
bool Reaped(int pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended too. The
        // loop looks once even when the timeout is zero.
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void Unmount(const std::string& mountPoint) {
    // Makes a second call, or one after a failed mount, do nothing.
    if (!Mounted(mountPoint)) return;
    // Root detaches the mount directly; other users, and root when that fails, go through
    // fusermount3. Both ways are lazy (MNT_DETACH, -z), so a mount still in use is taken out of
    // the tree as well.
    if (::geteuid() == 0 && ::umount2(mountPoint.c_str(), MNT_DETACH) == 0) return;
    const char* argv[] = {"fusermount3", "-u", "-z", mountPoint.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        Reaped(pid, std::chrono::seconds(5));
}

}  // namespace

std::string FuseUnavailableReason() {
#ifndef VELK_HANGING_FS
    return "libfuse3 was not found when the tests were built (tools/install-deps.sh installs it)";
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or not usable by this user";
    if (::geteuid() != 0 && !OnPath("fusermount3")) return "fusermount3 is not installed";
    return {};
#endif
}

HangingMount::HangingMount(const std::string& source, const Options& options) {
    reason_ = FuseUnavailableReason();
    if (!reason_.empty()) return;
#ifdef VELK_HANGING_FS
    char folder[] = "/tmp/velk-fuse-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        reason_ = "no temporary folder for the mount";
        return;
    }
    folder_ = folder;
    mountPoint_ = folder_ + "/mnt";
    logPath_ = folder_ + "/hangs.log";
    const std::string errors = folder_ + "/daemon.err";
    ::mkdir(mountPoint_.c_str(), 0755);

    std::vector<std::string> words{VELK_HANGING_FS, "--hang", options.HangName, "--log", logPath_};
    if (options.Interruptible) words.emplace_back("--interruptible");
    words.insert(words.end(), {source, mountPoint_, "-o", "ro"});
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay unchanged from here until execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Dies with the test, so that a crashed test leaves no filesystem running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then its death signal would never
        // come; a changed parent id shows this.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        const int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null >= 0) ::dup2(null, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        reason_ = "the filesystem could not be started";
        return;
    }
    daemon_ = pid;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Mounted(mountPoint_)) {
        int status = 0;
        // Two ways to fail: the daemon ended by itself, or the mount did not appear within ten
        // seconds. What the daemon printed becomes part of the reason.
        if (::waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > until) {
            daemon_ = -1;
            if (::kill(pid, SIGKILL) == 0) Reaped(pid, std::chrono::seconds(5));
            reason_ = "the filesystem could not be mounted: " + FileText(errors);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#endif
}

HangingMount::~HangingMount() {
    Stop();
    // Empty when the constructor gave up before making the folder: nothing to remove.
    if (folder_.empty()) return;
    ::unlink(logPath_.c_str());
    ::unlink((folder_ + "/daemon.err").c_str());
    ::rmdir(mountPoint_.c_str());
    ::rmdir(folder_.c_str());
}

bool HangingMount::WaitForHang(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // The log is read afresh each round; while it does not exist yet it reads as empty text, and
    // the wait goes on.
    while (FileText(logPath_).find("hang ") == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void HangingMount::Stop() {
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        // Three seconds to end on SIGTERM, then SIGKILL and up to five more, so a daemon that
        // ignores the first signal delays a test by a bounded time.
        if (!Reaped(daemon_, std::chrono::seconds(3))) {
            ::kill(daemon_, SIGKILL);
            Reaped(daemon_, std::chrono::seconds(5));
        }
        // Ready() is false from here on, and a later Stop sends no signal to a process id that may
        // belong to another process by then.
        daemon_ = -1;
    }
    if (!mountPoint_.empty()) Unmount(mountPoint_);
}

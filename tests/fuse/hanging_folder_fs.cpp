// A read-only FUSE passthrough of a folder in which every folder of one chosen name
// (`hang` unless told otherwise) never answers: opening or listing it blocks until the
// filesystem is stopped (unmounted, or the daemon ended). Everything else answers at once.
// It stands for a network server that stopped answering, for the tests of a walk that
// meets such a folder.
//
//   hanging_folder_fs [--hang NAME] [--log FILE] [--interruptible] SOURCE MOUNTPOINT [-o opts]
//
// --log FILE     appends a line "hang PATH" each time a request starts to hang, so that a
//                test knows the program got there.
// --interruptible  a hanging request gives up (EINTR) when its caller is interrupted by a
//                signal, as a network filesystem lets a killed process go; without it the
//                request ignores interrupts too, and the kernel keeps even a killed caller
//                waiting until the filesystem is stopped.
// Runs in the foreground; SIGTERM, SIGINT or `fusermount3 -u MOUNTPOINT` stop it, and the
// hanging requests then fail with EIO.
#include "tests/fuse/passthrough_fs.hpp"
// The session calls below need the FUSE API version the passthrough names.
#include <fuse3/fuse_lowlevel.h>
#include <poll.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

namespace {

struct Settings {
    std::string HangName = "hang";
    std::string LogPath;
    bool Interruptible = false;
};
Settings settings;  // owner: this program (set once before the loop starts)
std::mutex logLock;

bool NamesHangingFolder(const char* path) {
    const std::string_view whole = path;
    const std::size_t slash = whole.rfind('/');
    return whole.substr(slash == std::string_view::npos ? 0 : slash + 1) == settings.HangName;
}

void NoteHang(const char* what, const char* path) {
    if (settings.LogPath.empty()) return;
    const std::lock_guard<std::mutex> guard(logLock);
    const int fd = ::open(settings.LogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = std::string(what) + " " + path + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// Blocks the request until the filesystem stops (or its caller is interrupted, when told).
int Hang(const char* what, const char* path) {
    NoteHang(what, path);
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    while (!fuse_session_exited(session)) {
        if (settings.Interruptible && fuse_interrupted()) return -EINTR;
        ::poll(nullptr, 0, 20);
    }
    return -EIO;
}

int OpenDir(const char* path, fuse_file_info* info) {
    if (NamesHangingFolder(path)) return Hang("hang", path);
    return passthrough::OpenDir(path, info);
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* info,
            fuse_readdir_flags flags) {
    if (NamesHangingFolder(path)) return Hang("hang", path);
    return passthrough::ReadDir(path, buffer, fill, offset, info, flags);
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
    config->kernel_cache = 1;
    return passthrough::Init(connection, config);
}

// Takes a word of the command line of this filesystem's own (and the value after it):
// how many of the two words it used, 0 for another word.
int TakeOption(std::string_view word, const char* next) {
    if (word == "--interruptible") {
        settings.Interruptible = true;
        return 1;
    }
    if (next == nullptr) return 0;
    if (word == "--hang" && *next != '\0') {
        settings.HangName = next;
        return 2;
    }
    if (word == "--log") {
        settings.LogPath = next;
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fuse_operations operations = passthrough::Operations();
    operations.opendir = OpenDir;
    operations.readdir = ReadDir;
    operations.init = Init;
    return passthrough::Main(argc, argv, operations,
                             "[--hang NAME] [--log FILE] [--interruptible] SOURCE MOUNTPOINT [-o options]",
                             TakeOption);
}

// Text files: lines read up to CR, LF or CR LF and Ctrl-Z; lines written with CR LF. A
// regular file is written beside its target and renamed over it only when all went well.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_state.hpp"
#include "platform/console_library.hpp"
#include "platform/output_pacing.hpp"

namespace platform {
namespace {

constexpr char CtrlZ = 0x1A;
constexpr int DiskWriteError = 101;  // the text-file code for a write that did not fit
constexpr std::size_t WriteChunk = 64 * 1024;

int TextWriteError(int hostErrno) {
    int code = DosErrorFromErrno(hostErrno);
    return code == DosDiskFull ? DiskWriteError : code;
}

// The first CR, LF or Ctrl-Z in [begin, end), or end.
const char* LineStop(const char* begin, const char* end) {
    const char* stop = end;
    for (const char mark : {'\n', '\r', CtrlZ}) {
        const void* found = std::memchr(begin, mark, static_cast<std::size_t>(stop - begin));
        if (found != nullptr) stop = static_cast<const char*>(found);
    }
    return stop;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

struct TextFile::State {
    int Fd = -1;
    bool Writing = false;

    // Reading.
    std::vector<char> Buffer;
    std::size_t Position = 0;
    std::size_t Filled = 0;
    bool PhysicalEnd = false;
    bool AtCtrlZ = false;
    int ReadError = 0;

    // Writing.
    std::string Target;
    std::string Temporary;  // empty: written directly (a device or other non-regular file)
    std::string Pending;
    int WriteError = 0;
    bool KeepMode = false;
    mode_t Mode = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (Fd >= 0) ::close(Fd);
        if (!Temporary.empty()) ::unlink(Temporary.c_str());  // never committed
    }

    bool Fill() {
        if (Position < Filled) return true;
        if (PhysicalEnd) return false;
        PresentIfDue();
        // A huge file (or one huge line being skipped) reads for a long time without
        // console output: Ctrl-C must still end the program while it does.
        CheckBreak();
        ssize_t got = 0;
        do {
            got = ::read(Fd, Buffer.data(), Buffer.size());
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            if (got < 0) ReadError = dos::DosReadErrorFromErrno(errno);
            PhysicalEnd = true;
            return false;
        }
        Position = 0;
        Filled = static_cast<std::size_t>(got);
        return true;
    }

    void Flush() {
        std::size_t done = 0;
        while (WriteError == 0 && done < Pending.size()) {
            ssize_t wrote = ::write(Fd, Pending.data() + done, Pending.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                WriteError = TextWriteError(wrote < 0 ? errno : ENOSPC);
                break;
            }
            done += static_cast<std::size_t>(wrote);
        }
        Pending.clear();
    }
};

TextFile::TextFile() = default;
TextFile::~TextFile() = default;

int OpenHostForReading(TextFile& file, std::string_view hostPath, std::size_t bufferSize) {
    file.state_.reset();
    // Non-blocking, so that opening a FIFO cannot wait for a writer; the folder is opened
    // one name at a time, so a path of any length opens.
    int error = DosOk;
    int fd = dos::OpenHostFile(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, &error);
    if (fd < 0) return error;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return DosAccessDenied;
    }
    auto state = std::make_unique<TextFile::State>();
    state->Fd = fd;
    state->Buffer.resize(std::max<std::size_t>(bufferSize, 1));
    file.state_ = std::move(state);
    return DosOk;
}

int OpenForReading(TextFile& file, std::string_view dosPath, std::size_t bufferSize) {
    file.state_.reset();
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosPath, resolved); error != DosOk) return error;
    if (!resolved.LastExists) return DosFileNotFound;
    return OpenHostForReading(file, resolved.Host, bufferSize);
}

namespace {

std::atomic<unsigned> TemporaryCounter{0};  // owner: platform/text_file

// A new file beside the target, to be renamed over it at the close.
int CreateTemporaryBeside(TextFile::State& state) {
    std::string folder = FolderOf(state.Target);
    std::string base = state.Target.substr(state.Target.rfind('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dos::JoinHost(folder, "." + base + ".velk-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(TemporaryCounter++));
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            state.Fd = fd;
            state.Temporary = std::move(name);
            if (state.KeepMode) ::fchmod(fd, state.Mode);
            return DosOk;
        }
        if (errno != EEXIST) return DosErrorFromErrno(errno);
    }
    return DosAccessDenied;
}

int OpenDirectly(TextFile::State& state) {
    int fd = ::open(state.Target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return DosErrorFromErrno(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    state.Fd = fd;
    return DosOk;
}

}  // namespace

int CreateForWriting(TextFile& file, std::string_view dosPath) {
    file.state_.reset();
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosPath, resolved); error != DosOk) return error;
    if (resolved.Components.empty()) return DosAccessDenied;  // a drive's root

    auto state = std::make_unique<TextFile::State>();
    state->Writing = true;
    state->Target = resolved.Host;
    bool replaceBeside = true;
    struct stat info {};
    if (::lstat(state->Target.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            // Through a link to a regular file the file itself is replaced, the link kept.
            struct stat target {};
            char* real = nullptr;
            if (::stat(state->Target.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
                (real = ::realpath(state->Target.c_str(), nullptr)) != nullptr) {
                state->Target = real;
                std::free(real);  // NOLINT: realpath's buffer
                info = target;
            } else {
                replaceBeside = false;
            }
        }
        if (S_ISDIR(info.st_mode)) return DosAccessDenied;
        if (!S_ISREG(info.st_mode)) replaceBeside = false;
        // A replaced file keeps its permissions, as one rewritten in place would.
        state->KeepMode = replaceBeside;
        state->Mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return DosErrorFromErrno(errno);
    }

    int error = replaceBeside ? CreateTemporaryBeside(*state) : OpenDirectly(*state);
    if (error != DosOk) return error;
    file.state_ = std::move(state);
    return DosOk;
}

bool AtEndOfFile(TextFile& file) {
    TextFile::State* state = file.state_.get();
    if (state == nullptr || state->Writing || state->AtCtrlZ) return true;
    if (!state->Fill()) return true;
    if (state->Buffer[state->Position] == CtrlZ) state->AtCtrlZ = true;
    return state->AtCtrlZ;
}

int ReadLine(TextFile& file, std::string& line, std::size_t maxBytes) {
    line.clear();
    TextFile::State* state = file.state_.get();
    if (state == nullptr || state->Writing) return DosAccessDenied;
    // A block at a time: the line's bytes up to its end (or the buffer's) are taken at
    // once, and the rest of a line past maxBytes is skipped without looking at each byte.
    while (!state->AtCtrlZ && state->Fill()) {
        const char* begin = state->Buffer.data() + state->Position;
        const char* end = state->Buffer.data() + state->Filled;
        const char* stop = LineStop(begin, end);
        const auto run = static_cast<std::size_t>(stop - begin);
        line.append(begin, std::min(run, maxBytes - std::min(line.size(), maxBytes)));
        state->Position += run;
        if (stop == end) continue;  // the line goes on in the next block
        if (*stop == CtrlZ) {
            state->AtCtrlZ = true;  // the rest of the file is not text
            break;
        }
        ++state->Position;
        if (*stop == '\r' && state->Fill() && state->Buffer[state->Position] == '\n') ++state->Position;
        break;
    }
    return state->ReadError;
}

int WriteLine(TextFile& file, std::string_view line) {
    TextFile::State* state = file.state_.get();
    if (state == nullptr || !state->Writing) return DosAccessDenied;
    PresentIfDue();  // a dump writes many lines without console output
    if (state->WriteError == 0) {
        state->Pending.append(line);
        state->Pending.append("\r\n");
        if (state->Pending.size() >= WriteChunk) state->Flush();
    }
    return state->WriteError;
}

int CloseFile(TextFile& file) {
    std::unique_ptr<TextFile::State> state = std::move(file.state_);
    if (!state || !state->Writing) return DosOk;  // the state's destructor closes a read file
    PresentBeforeBlocking();  // the flush to disk below may take a while
    state->Flush();
    bool replacing = !state->Temporary.empty();
    if (replacing && state->WriteError == 0 && ::fsync(state->Fd) != 0 && errno != EINVAL) {
        state->WriteError = TextWriteError(errno);
    }
    if (::close(state->Fd) != 0 && state->WriteError == 0) state->WriteError = TextWriteError(errno);
    state->Fd = -1;
    if (replacing && state->WriteError == 0) {
        if (::rename(state->Temporary.c_str(), state->Target.c_str()) == 0) {
            state->Temporary.clear();  // committed: nothing left to remove
        } else {
            state->WriteError = DosErrorFromErrno(errno);
        }
    }
    return state->WriteError;  // the destructor removes an uncommitted temporary file
}

bool FileExists(std::string_view dosPath) {
    dos::ResolvedPath resolved;
    if (dos::ResolvePath(dosPath, resolved) != DosOk || !resolved.LastExists) return false;
    struct stat info {};
    return ::lstat(resolved.Host.c_str(), &info) == 0;
}

}  // namespace platform

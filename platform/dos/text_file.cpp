// Text files: lines read up to CR, LF or CR LF and Ctrl-Z; lines written with CR LF. What
// goes to a regular file is passed on a block at a time; nobody sees it under the file's
// name before the close (see host_output_file for how it reaches the disk).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/console/console_library.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/host_output_file.hpp"
#include "platform/terminal/output_pacing.hpp"

namespace platform {
namespace {

constexpr char CtrlZ = 0x1A;
constexpr int DiskWriteError = 101;  // the text-file code for a write that did not fit
// The rest of a long line is skipped in reads of this size, whatever the buffer's size:
// a few reads for the viewer's bound of a few MB, not hundreds.
constexpr std::size_t SkipReadBytes = 1024 * 1024;
// Lines written are passed on to the file in blocks of about this size.
constexpr std::size_t WriteBlockBytes = 256 * 1024;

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
    bool LineStopped = false;
    std::uint64_t Taken = 0;  // bytes read from the host: where the next read starts
    int ReadError = 0;
    std::unique_ptr<char[]> SkipBuffer;  // SkipReadBytes, taken at the first long line

    // Writing.
    HostOutputFile Output;
    std::string Pending;
    int WriteError = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (Fd >= 0) ::close(Fd);
    }

    // Up to size bytes from where reading goes on (Taken), which it leaves as it is; 0 at
    // the physical end or on an error (which is kept).
    std::size_t ReadAhead(char* into, std::size_t size) {
        PresentIfDue();
        // A huge file (or one huge line being skipped) reads for a long time without
        // console output: Ctrl-C must still end the program while it does.
        CheckBreak();
        ssize_t got = 0;
        do {
            got = ::pread(Fd, into, size, static_cast<off_t>(Taken));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            if (got < 0) ReadError = dos::DosReadErrorFromErrno(errno);
            PhysicalEnd = true;
            return 0;
        }
        return static_cast<std::size_t>(got);
    }

    bool Fill() {
        if (Position < Filled) return true;
        if (PhysicalEnd) return false;
        const std::size_t got = ReadAhead(Buffer.data(), Buffer.size());
        if (got == 0) return false;
        Position = 0;
        Filled = got;
        Taken += Filled;
        return true;
    }

    // Skips the rest of a line, the buffer used up: large reads up to the line's end,
    // where reading then goes on through the buffer, as if the line had been read through
    // it. skipped counts the bytes skipped so far; false when more than skipAtMost of them
    // came without the line's end, which is then left unread.
    bool SkipRestOfLine(std::uint64_t& skipped, std::uint64_t skipAtMost) {
        if (!SkipBuffer) SkipBuffer.reset(new (std::nothrow) char[SkipReadBytes]);
        if (!SkipBuffer) return true;  // no room: the buffer's own reads skip it
        while (!PhysicalEnd) {
            // No more than one byte past the bound is needed to tell that the line goes on.
            const std::uint64_t allowed = skipAtMost - std::min(skipped, skipAtMost);
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(SkipReadBytes - 1, allowed) + 1);
            const std::size_t got = ReadAhead(SkipBuffer.get(), size);
            if (got == 0) return true;  // the file ends the line
            const char* begin = SkipBuffer.get();
            const auto run = static_cast<std::size_t>(LineStop(begin, begin + got) - begin);
            Taken += run;
            if (run < got) return true;  // the line's end comes next, through the buffer
            skipped += run;
            if (skipped > skipAtMost) return false;
        }
        return true;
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

int CreateForWriting(TextFile& file, std::string_view dosPath) {
    file.state_.reset();
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosPath, resolved); error != DosOk) return error;
    if (resolved.Components.empty()) return DosAccessDenied;  // a drive's root

    auto state = std::make_unique<TextFile::State>();
    state->Writing = true;
    if (int error = state->Output.Open(resolved.Host); error != 0) return DosErrorFromErrno(error);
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

int ReadLine(TextFile& file, std::string& line, std::size_t maxBytes, std::uint64_t skipAtMost) {
    line.clear();
    TextFile::State* state = file.state_.get();
    if (state == nullptr || state->Writing) return DosAccessDenied;
    state->LineStopped = false;
    std::uint64_t skipped = 0;
    // A block at a time: the line's bytes up to its end (or the buffer's) are taken at
    // once, and the rest of a line past maxBytes is skipped without looking at each byte.
    while (!state->AtCtrlZ && state->Fill()) {
        const char* begin = state->Buffer.data() + state->Position;
        const char* end = state->Buffer.data() + state->Filled;
        const char* stop = LineStop(begin, end);
        const auto run = static_cast<std::size_t>(stop - begin);
        const std::size_t kept = std::min(run, maxBytes - std::min(line.size(), maxBytes));
        line.append(begin, kept);
        state->Position += run;
        if (stop == end) {
            // The line goes on in the next block, unless it went on too long already.
            skipped += run - kept;
            if (skipped > skipAtMost) {
                state->LineStopped = true;
                break;
            }
            // A line that has all it keeps: the rest is skipped in large reads.
            if (line.size() >= maxBytes && !state->SkipRestOfLine(skipped, skipAtMost)) {
                state->LineStopped = true;
                break;
            }
            continue;
        }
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

bool LineWasStopped(const TextFile& file) { return file.state_ != nullptr && file.state_->LineStopped; }

std::uint64_t BytesTaken(const TextFile& file) { return file.state_ != nullptr ? file.state_->Taken : 0; }

int WriteLine(TextFile& file, std::string_view line) {
    TextFile::State* state = file.state_.get();
    if (state == nullptr || !state->Writing) return DosAccessDenied;
    PresentIfDue();  // a dump writes many lines without console output
    if (state->WriteError == 0) {
        state->Pending.append(line);
        state->Pending.append("\r\n");
        if (state->Pending.size() >= WriteBlockBytes) {
            if (const int error = state->Output.Write(state->Pending); error != 0)
                state->WriteError = TextWriteError(error);  // abandoned: the old file stays
            state->Pending.clear();
        }
    }
    return state->WriteError;
}

int CloseFile(TextFile& file) {
    std::unique_ptr<TextFile::State> state = std::move(file.state_);
    if (!state || !state->Writing) return DosOk;           // the state's destructor closes a read file
    if (state->WriteError != 0) return state->WriteError;  // abandoned: the old file stays
    PresentBeforeBlocking();                               // the flush to disk below may take a while
    return TextWriteError(state->Output.Commit(state->Pending));
}

int CheckWriteTarget(std::string_view dosPath) {
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosPath, resolved); error != DosOk) return error;
    if (resolved.Components.empty()) return DosAccessDenied;  // a drive's root
    return DosErrorFromErrno(HostOutputFile::CheckTarget(resolved.Host));
}

bool FileExists(std::string_view dosPath) {
    dos::ResolvedPath resolved;
    if (dos::ResolvePath(dosPath, resolved) != DosOk || !resolved.LastExists) return false;
    struct stat info {};
    return ::lstat(resolved.Host.c_str(), &info) == 0;
}

}  // namespace platform

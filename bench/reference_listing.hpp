// The reference walkers' shared part (bench/reference_walk*.cpp): one folder listed the
// way a walk at the practical limit lists it. The folder is opened relative to its parent
// (never through a link), read whole with getdents64, each entry's type taken from the
// listing, names matched case-folded against a glob (as find -iname does), and size and
// time fetched (fstatat) for the matches only. Dot-folders are not entered, as velk does
// not enter them; nothing else is left out.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// What a listing gives: the folder's matches and its subfolders to enter, in the order of
// the listing.
struct Listing {
    std::vector<std::string> Matches;
    std::vector<std::string> Subfolders;
    int Fd = -1;  // the folder, open for its subfolders to be opened relative to it
};

struct LinuxDirent64 {
    std::uint64_t Ino;
    std::int64_t Off;
    unsigned short Reclen;
    unsigned char Type;
    char Name[1];
};

inline bool IsDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens name below parentFd (the start folder itself with parentFd AT_FDCWD) and lists it;
// false when it cannot be opened. buffer is the caller's, reused from folder to folder.
inline bool ListFolder(int parentFd, const char* name, const char* pattern, std::vector<char>& buffer,
                       Listing& listing) {
    listing.Fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (listing.Fd < 0) return false;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, listing.Fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.data() + at);
            at += entry->Reclen;
            const char* entryName = entry->Name;
            if (IsDot(entryName)) continue;
            unsigned char type = entry->Type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(listing.Fd, entryName, &status, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
            }
            // A folder is entered, not listed (velk lists no plain folder either).
            if (type != DT_DIR && ::fnmatch(pattern, entryName, FNM_CASEFOLD) == 0) {
                struct stat status {};
                ::fstatat(listing.Fd, entryName, &status, AT_SYMLINK_NOFOLLOW);  // size and time, as velk's
                listing.Matches.emplace_back(entryName);
            }
            if (type == DT_DIR && entryName[0] != '.') listing.Subfolders.emplace_back(entryName);
        }
    }
    return true;
}

// Output in large blocks: the benchmark counts lines, and printing must not be the cost.
class Output {
public:
    Output() { buffer_.reserve(1 << 16); }
    ~Output() { Flush(); }
    void Line(std::string_view folder, std::string_view name) {
        buffer_.append(folder);
        buffer_ += '/';
        buffer_.append(name);
        buffer_ += '\n';
        if (buffer_.size() >= (1 << 16)) Flush();
    }
    void Flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t wrote = ::write(1, buffer_.data() + done, buffer_.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        buffer_.clear();
    }

private:
    std::string buffer_;
};

// As many descriptors as the hard limit allows: a walk holds one a level, and the parallel
// one a few thousand folders ahead.
inline void RaiseDescriptorLimit() {
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

inline int Usage(const char* program, const char* options) {
    std::fprintf(stderr, "usage: %s %sPATTERN FOLDER\n", program, options);
    return 2;
}

}  // namespace reference

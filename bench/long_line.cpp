// What skipping a huge line costs, read as the viewer reads it (a 10240-byte buffer).
// First a 100 MB file of one line, the first 255 bytes kept and the whole rest skipped,
// side by side with a plain read of the same file through the same buffer size that only
// looks for the line end (read + memchr). Then the viewer's own case: a sparse 1 GB file
// without a line break, read until the line goes past the viewer's bound. Prints the
// medians of 9 runs and, from /proc/self/io, the read calls each run made.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "viewer/view_text.hpp"
#include "viewer/viewer.hpp"

namespace {

constexpr std::size_t FileBytes = 100u * 1024 * 1024;
constexpr off_t SparseBytes = off_t{1} << 30;
constexpr std::size_t BufferBytes = ViewBufferSize;
constexpr int Runs = 9;

struct Run {
    double Ms = 0;
    long Reads = 0;
};

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The read calls this process has made so far (-1 when /proc/self/io cannot be read).
long ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") return value;
    }
    return -1;
}

// The read calls that reading /proc/self/io twice adds to a measure (set in main).
long ProcReads = 0;

template <typename Body>
Run Measure(Body body) {
    const long readsBefore = ReadCalls();
    const auto start = std::chrono::steady_clock::now();
    body();
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    const long readsAfter = ReadCalls();
    return {ms, readsBefore < 0 || readsAfter < 0 ? -1 : readsAfter - readsBefore - ProcReads};
}

Run ReaderRun(const std::string& path) {
    return Measure([&] {
        platform::TextFile file;
        if (platform::OpenHostForReading(file, path, BufferBytes) != platform::DosOk) std::exit(1);
        std::string line;
        std::size_t lines = 0;
        while (!platform::AtEndOfFile(file)) {
            platform::ReadLine(file, line, 255);
            ++lines;
        }
        platform::CloseFile(file);
        if (lines != 2) std::exit(2);
    });
}

Run FloorRun(const std::string& path) {
    return Measure([&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::vector<char> buffer(BufferBytes);
        std::size_t ends = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            for (const char* p = buffer.data();
                 (p = static_cast<const char*>(
                      std::memchr(p, '\n', static_cast<std::size_t>(buffer.data() + got - p)))) != nullptr;
                 ++p) {
                ++ends;
            }
        }
        ::close(fd);
        if (ends != 2) std::exit(3);
    });
}

// The viewer's first line of a file without line breaks: stopped at the bound.
Run BoundedRun(const std::string& path) {
    return Measure([&] {
        platform::TextFile file;
        if (platform::OpenHostForReading(file, path, BufferBytes) != platform::DosOk) std::exit(1);
        std::string line;
        platform::ReadLine(file, line, ViewLineMaxBytes, LongestLineSkipped);
        if (!platform::LineWasStopped(file)) std::exit(4);
        platform::CloseFile(file);
    });
}

Run Median(std::vector<Run> runs) {
    std::vector<double> ms;
    std::vector<long> reads;
    for (const Run& run : runs) {
        ms.push_back(run.Ms);
        reads.push_back(run.Reads);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(reads.begin(), reads.end());
    return {ms[ms.size() / 2], reads[reads.size() / 2]};
}

std::string TempFile() {
    char pattern[] = "/tmp/velk-long-line-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) std::exit(1);
    ::close(fd);
    return pattern;
}

}  // namespace

int main() {
    ProcReads = Measure([] {}).Reads;
    const std::string path = TempFile(), sparse = TempFile();
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        std::string chunk(1 << 20, 'a');
        for (std::size_t written = 0; written < FileBytes; written += chunk.size()) {
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return 1;
        }
        if (::write(fd, "\nnext\n", 6) != 6) return 1;
        ::close(fd);
        if (::truncate(sparse.c_str(), SparseBytes) != 0) return 1;
    }
    std::vector<Run> reader, floor, bounded;
    for (int run = 0; run < Runs; ++run) {  // alternating, the page cache warm for both
        if (run % 2 == 0) {
            reader.push_back(ReaderRun(path));
            floor.push_back(FloorRun(path));
        } else {
            floor.push_back(FloorRun(path));
            reader.push_back(ReaderRun(path));
        }
        bounded.push_back(BoundedRun(sparse));
    }
    ::unlink(path.c_str());
    ::unlink(sparse.c_str());
    const Run r = Median(reader), f = Median(floor), b = Median(bounded);
    std::printf("100 MB line, %zu-byte buffer, median of %d\n", BufferBytes, Runs);
    std::printf("  velk line reader   %8.1f ms %7ld reads\n", r.Ms, r.Reads);
    std::printf("  read + memchr      %8.1f ms %7ld reads\n", f.Ms, f.Reads);
    std::printf("  ratio              %8.2fx\n", r.Ms / f.Ms);
    std::printf("sparse 1 GB without a line break, stopped %llu bytes in, median of %d\n",
                static_cast<unsigned long long>(LongestLineSkipped), Runs);
    std::printf("  velk line reader   %8.1f ms %7ld reads\n", b.Ms, b.Reads);
    return 0;
}

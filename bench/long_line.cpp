// What skipping a huge line costs: a 100 MB file of one line, read as the viewer reads it
// (a 10240-byte buffer, the first 255 bytes kept), side by side with a plain read of the
// same file through the same buffer size that only looks for the line end (memchr), the
// least such a scan can cost. Prints the medians of 9 runs and their ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"

namespace {

constexpr std::size_t FileBytes = 100u * 1024 * 1024;
constexpr std::size_t BufferBytes = 10240;
constexpr int Runs = 9;

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double ReaderRun(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    platform::TextFile file;
    if (platform::OpenHostForReading(file, path, BufferBytes) != platform::DosOk) std::exit(1);
    std::string line;
    std::size_t lines = 0;
    while (!platform::AtEndOfFile(file)) {
        platform::ReadLine(file, line, 255);
        ++lines;
    }
    platform::CloseFile(file);
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    if (lines != 2) std::exit(2);
    return ms;
}

double FloorRun(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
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
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    if (ends != 2) std::exit(3);
    return ms;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    char pattern[] = "/tmp/velk-long-line-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return 1;
    const std::string path = pattern;
    {
        std::string chunk(1 << 20, 'a');
        for (std::size_t written = 0; written < FileBytes; written += chunk.size()) {
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return 1;
        }
        if (::write(fd, "\nnext\n", 6) != 6) return 1;
        ::close(fd);
    }
    std::vector<double> reader, floor;
    for (int run = 0; run < Runs; ++run) {  // alternating, the page cache warm for both
        if (run % 2 == 0) {
            reader.push_back(ReaderRun(path));
            floor.push_back(FloorRun(path));
        } else {
            floor.push_back(FloorRun(path));
            reader.push_back(ReaderRun(path));
        }
    }
    ::unlink(path.c_str());
    const double r = Median(reader), f = Median(floor);
    std::printf("100 MB line, 10240-byte buffer, median of %d\n", Runs);
    std::printf("  velk line reader   %8.1f ms\n", r);
    std::printf("  read + memchr      %8.1f ms\n", f);
    std::printf("  ratio              %8.2fx\n", r / f);
    return 0;
}

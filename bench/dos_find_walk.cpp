// Walks a whole drive through find first / find next the way the search does (each
// directory searched for a pattern with mask 63, then its subdirectories taken with
// mask 16) and prints the matches counted and the time taken.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/dos_services.hpp"

namespace {

long Matches = 0;
long Directories = 0;

void SearchDirectory(const std::string& path, const std::string& pattern) {
    platform::FindRecord record;
    for (int r = platform::FindFirst(path + "\\" + pattern, platform::AttrAll, record); r == 0;
         r = platform::FindNext(record)) {
        if (record.Name() == "." || record.Name() == ".." || record.Attr() == platform::AttrDirectory) continue;
        ++Matches;
        (void)record.Size();
        (void)record.Time();
    }
}

void WalkTree(const std::string& path, const std::string& pattern) {
    platform::FindRecord record;
    for (int r = platform::FindFirst(path + "\\*", platform::AttrDirectory, record); r == 0;
         r = platform::FindNext(record)) {
        if (record.Name() == "." || record.Name() == ".." || !record.IsPlainDirectory()) continue;
        std::string inner = path + "\\" + std::string(record.Name());
        ++Directories;
        SearchDirectory(inner, pattern);
        WalkTree(inner, pattern);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: VELK_DRIVES=C=/tree dos_find_walk PATTERN\n");
        return 2;
    }
    platform::StartDosServices();
    auto start = std::chrono::steady_clock::now();
    SearchDirectory("", argv[1]);
    WalkTree("", argv[1]);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%ld matches in %ld directories, %.3f s\n", Matches, Directories, took.count());
    return 0;
}

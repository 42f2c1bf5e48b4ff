// Walks a whole drive through find first / find next the way the search does and prints
// the matches counted and the time taken.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.hpp"

namespace {

long Matches = 0;
long Directories = 0;

// One read per folder, as the search makes it: "*.*" with every attribute delivers the
// matches (the pattern applied name by name) and the subfolders to enter afterwards.
void Walk(const std::string& path, std::string_view pattern) {
    std::vector<std::string> subfolders;
    platform::FindRecord record;
    for (int r = platform::FindFirst(path + "\\*.*", platform::AttrAll, record); r == 0;
         r = platform::FindNext(record)) {
        std::string_view name = record.Name();
        if (name == "." || name == "..") continue;
        if (record.IsPlainDirectory()) {
            subfolders.emplace_back(name);
        } else if (platform::MatchesDosPattern(pattern, name)) {
            ++Matches;
            (void)record.Size();
            (void)record.Time();
            (void)record.Attr();
        }
    }
    for (const std::string& name : subfolders) {
        ++Directories;
        Walk(path + "\\" + name, pattern);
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
    Walk("", argv[1]);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%ld matches in %ld directories, %.3f s\n", Matches, Directories, took.count());
    return 0;
}

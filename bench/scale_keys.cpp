// The result list at scale, in one process: the search of TREE (drive C:) for
// *.* with the heap VELK_HEAP sets, then the browser's keys one by one, each timed from
// the key to the next key read (its work and the screen it leaves): Home, End, PgDn,
// PgUp, T, U and I before the sort, S, the same keys again on the sorted list, D with a
// dump to DUMP.TXT in DUMPFOLDER, and V on the first entry with its viewer left at once. After
// the browser, the tag refresh with up to 100,000 entries tagged, once with their files
// there and once with them gone (the drive's folder renamed for it). Prints one line
// "name milliseconds" per step, and the list's count and heap use; asserts nothing.
//
//     VELK_HEAP=1G scale_keys TREE DUMPFOLDER
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/tag_refresh.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/heap.hpp"
#include "platform/console/key_codes.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/terminal/headless_terminal.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/search_run.hpp"
#include "shell/startup.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The process's peak resident memory so far, from /proc.
long PeakResidentKib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// Notes when each key of the script is taken.
class TimedTerminal : public platform::HeadlessTerminal {
public:
    using HeadlessTerminal::HeadlessTerminal;
    std::optional<platform::PcKey> ReadKey(bool wait) override {
        std::optional<platform::PcKey> key = HeadlessTerminal::ReadKey(wait);
        if (key) Taken.push_back(Clock::now());
        if (key) Peaks.push_back(PeakResidentKib());
        return key;
    }
    std::vector<Clock::time_point> Taken;
    std::vector<long> Peaks;  // the peak resident memory when each key was taken
};

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Step {
    std::string Name;
    std::vector<platform::PcKey> Keys;
};

platform::PcKey Extended(std::uint8_t scan) { return {0, scan}; }
platform::PcKey Plain(char c) { return {static_cast<std::uint8_t>(c), 0}; }

// Tags up to count entries spread evenly over the list; the number tagged.
int TagSpread(int count) {
    UntagAll();
    const int every = std::max(1, FileCount / std::max(1, count));
    int index = 0, tagged = 0;
    for (FileEntry* e = FirstEntry; e != nullptr && tagged < count; e = e->Next, ++index) {
        if (index % every == 0) {
            ToggleTag(e);
            ++tagged;
        }
    }
    return tagged;
}

double TimeRefresh() {
    const auto start = Clock::now();
    RefreshTagList();
    return Milliseconds(start, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: VELK_HEAP=SIZE scale_keys TREE DUMPFOLDER\n");
        return 2;
    }
    const std::filesystem::path tree = std::filesystem::absolute(argv[1]);
    const std::filesystem::path dumpFolder = std::filesystem::absolute(argv[2]);
    std::filesystem::remove(dumpFolder / "DUMP.TXT");
    // The tree is drive C:, the dump goes to drive D:.
    const std::string drives = "C=" + tree.string() + ";D=" + dumpFolder.string();
    setenv("VELK_DRIVES", drives.c_str(), 1);
    const std::string dumpName = "D:\\DUMP.TXT";

    platform::ResetPlatformState();
    if (const std::string problem = platform::ApplyHeapSetting(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    using namespace platform::scan;
    const std::vector<Step> keys = {
        {"End", {Extended(End)}},
        {"Home", {Extended(Home)}},
        {"PgDn", {Extended(PgDn)}},
        {"PgUp", {Extended(PgUp)}},
        {"T", {Plain('T')}},
        {"U", {Plain('U')}},
        {"I", {Plain('I')}},
        {"S (sort)", {Plain('S')}},
        {"End sorted", {Extended(End)}},
        {"Home sorted", {Extended(Home)}},
        {"PgDn sorted", {Extended(PgDn)}},
        {"PgUp sorted", {Extended(PgUp)}},
        {"T sorted", {Plain('T')}},
        {"U sorted", {Plain('U')}},
        {"I sorted", {Plain('I')}},
    };
    // Each step is timed from its key (for D: the Enter after the name) to the next one
    // taken (for V: the viewer's Esc).
    platform::HeadlessSettings settings;
    std::vector<std::pair<std::string, std::size_t>> steps;  // name, index of its key
    for (const Step& step : keys) {
        steps.emplace_back(step.Name, settings.Keys.size());
        for (const platform::PcKey& key : step.Keys) settings.Keys.push_back(key);
    }
    settings.Keys.push_back(Plain('D'));
    for (char c : dumpName) settings.Keys.push_back(Plain(c));
    steps.emplace_back("D (dump)", settings.Keys.size());
    settings.Keys.push_back(Plain('\r'));
    steps.emplace_back("V (view)", settings.Keys.size());
    settings.Keys.push_back(Plain('V'));
    settings.Keys.push_back(Plain('\x1b'));  // leaves the viewer
    steps.emplace_back("", settings.Keys.size());
    settings.Keys.push_back(Plain('\x1b'));

    auto owned = std::make_unique<TimedTerminal>(settings);
    TimedTerminal* terminal = owned.get();
    platform::InstallTerminal(std::move(owned));
    platform::StartDosServices();
    platform::ConsoleStart();
    const std::vector<std::string> words = {"*.*", "C"};
    const auto start = Clock::now();
    try {
        StartUp(words);
        SearchRun();
    } catch (const platform::ProgramHalt&) {
    }
    const std::vector<Clock::time_point>& taken = terminal->Taken;
    std::printf("matches %d\n", FileCount);
    std::printf("heap-used-bytes %lld\n", static_cast<long long>(platform::HeapSize()) -
                                              static_cast<long long>(platform::HeapFreeBytes()));
    if (taken.size() != settings.Keys.size()) {
        std::fprintf(stderr, "the program took %zu of the %zu keys\n", taken.size(), settings.Keys.size());
        const platform::ScreenImage& screen = terminal->PresentedScreen();
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column)
                std::fputc(screen[static_cast<std::size_t>((row * 80 + column) * 2)], stderr);
            std::fputc('\n', stderr);
        }
        return 1;
    }
    std::printf("walk %.1f\n", Milliseconds(start, taken[0]));
    std::printf("peak-rss-kib-after-walk %ld\n", terminal->Peaks[0]);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        std::printf("%s %.2f\n", steps[i].first.c_str(),
                    Milliseconds(taken[steps[i].second], taken[steps[i + 1].second]));
        if (steps[i].first == "S (sort)" || steps[i].first == "D (dump)")
            std::printf("peak-rss-kib-after %s %ld\n", steps[i].first.c_str(),
                        terminal->Peaks[steps[i + 1].second]);
    }

    // The refresh after a command: the tagged entries looked up again.
    const int count = std::min(100000, FileCount);
    std::printf("refresh-tagged %d\n", TagSpread(count));
    std::printf("refresh-kept %.1f\n", TimeRefresh());
    const std::filesystem::path moved = tree.string() + ".moved";
    std::filesystem::rename(tree, moved);
    const int gone = TagSpread(std::min(count, FileCount - 1));
    const double goneMs = TimeRefresh();
    std::filesystem::rename(moved, tree);
    std::printf("refresh-gone-tagged %d\n", gone);
    std::printf("refresh-gone %.1f\n", goneMs);
    std::printf("matches-after %d\n", FileCount);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-rss-kib %ld\n", usage.ru_maxrss);
    platform::InstallTerminal(nullptr);
    return 0;
}

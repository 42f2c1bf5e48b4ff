// What one browser key costs: the rows of the emulated screen it changes and the bytes
// the renderer sends to the terminal for it, for a Down inside the list window, a Down
// that scrolls, and a PgDn; and the time per key when Down is held through a list of
// 2000 entries (loop and rendering). Prints the figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "browser/browse.hpp"
#include "browser/frame.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/terminal/headless_terminal.hpp"
#include "platform/terminal/renderer.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"

namespace {

constexpr int EntryCount = 2000;

void BuildList() {
    CreateResultList();
    for (int i = 0; i < EntryCount; ++i) {
        std::string name = "FILE" + std::to_string(i) + ".TXT";
        std::string folder = "/bench/DATA/SUB" + std::to_string(i / 7);  // C:\DATA\SUB...
        AppendEntry(FormatEntryLine(name, 1000 + i, 0x10710000u, 0x20), {'C', folder, 6}, name, 1000 + i);
    }
    CloseResultList();
}

// Runs the browser over keys (Esc added) and returns the screens seen at each key read.
std::vector<platform::ScreenImage> RunKeys(const std::vector<platform::PcKey>& keys) {
    platform::ResetPlatformState();
    platform::HeadlessSettings settings;
    settings.Keys = keys;
    settings.Keys.push_back({27, 0});
    auto terminal = std::make_unique<platform::HeadlessTerminal>(settings);
    platform::HeadlessTerminal* observer = terminal.get();
    platform::InstallTerminal(std::move(terminal));
    platform::StartDosServices();
    platform::ConsoleStart();
    platform::BeginFullScreen(3);
    FileCount = TagCount = 0;
    TotalBytes = 0;
    OutOfMemory = Sorted = false;
    BuildList();
    PaintFrame();
    BrowseResults();
    std::vector<platform::ScreenImage> screens = observer->ScreensAtKeys();
    platform::InstallTerminal(nullptr);
    platform::ResetPlatformState();
    return screens;
}

int RowsChanged(const platform::ScreenImage& a, const platform::ScreenImage& b, int first, int last) {
    int rows = 0;
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < platform::ScreenColumns; ++column) {
            std::size_t at = static_cast<std::size_t>((row - 1) * platform::ScreenColumns + column) * 2;
            if (a[at] != b[at] || a[at + 1] != b[at + 1]) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// Bytes the renderer sends to go from a terminal showing `before` to `after`.
std::size_t BytesFor(const platform::ScreenImage& before, const platform::ScreenImage& after) {
    platform::TerminalPicture picture;
    platform::CursorState cursor;
    cursor.Shape = 0x2020;
    platform::RenderCapabilities caps;
    platform::RenderScreen(picture, before, 3, cursor, caps);
    return platform::RenderScreen(picture, after, 3, cursor, caps).size();
}

void Report(const char* what, const platform::ScreenImage& before, const platform::ScreenImage& after) {
    std::printf("%-28s list rows changed %2d, other rows changed %d, bytes sent %zu\n", what,
                RowsChanged(before, after, 9, 22),
                RowsChanged(before, after, 1, 8) + RowsChanged(before, after, 23, 25),
                BytesFor(before, after));
}

}  // namespace

int main() {
    const platform::PcKey down{0, 80}, pgdn{0, 81};

    // Screens: [0] start, [1] after a Down on row 1, [13] bar on row 14, [14] after the
    // Down that scrolls, [15] after a PgDn.
    std::vector<platform::PcKey> keys(14, down);
    keys.push_back(pgdn);
    std::vector<platform::ScreenImage> screens = RunKeys(keys);
    if (screens.size() < 16) {
        std::fprintf(stderr, "the browser read only %zu keys\n", screens.size());
        return 1;
    }
    Report("Down inside the window:", screens[0], screens[1]);
    Report("Down that scrolls:", screens[13], screens[14]);
    Report("PgDn:", screens[14], screens[15]);

    // Holding Down through the whole list: the loop, then the rendering of each step.
    std::vector<platform::PcKey> held(EntryCount - 1, down);
    auto start = std::chrono::steady_clock::now();
    std::vector<platform::ScreenImage> heldScreens = RunKeys(held);
    auto looped = std::chrono::steady_clock::now();
    platform::TerminalPicture picture;
    platform::CursorState cursor;
    cursor.Shape = 0x2020;
    std::size_t bytes = 0;
    for (const auto& screen : heldScreens)
        bytes += platform::RenderScreen(picture, screen, 3, cursor, {}).size();
    auto rendered = std::chrono::steady_clock::now();
    using us = std::chrono::microseconds;
    std::printf(
        "Down held through %d entries: %zu key reads, loop %.1f us/key, rendering %.1f us/key, "
        "%.0f bytes/key\n",
        EntryCount, heldScreens.size(),
        static_cast<double>(std::chrono::duration_cast<us>(looped - start).count()) /
            static_cast<double>(heldScreens.size()),
        static_cast<double>(std::chrono::duration_cast<us>(rendered - looped).count()) /
            static_cast<double>(heldScreens.size()),
        static_cast<double>(bytes) / static_cast<double>(heldScreens.size()));
    return 0;
}

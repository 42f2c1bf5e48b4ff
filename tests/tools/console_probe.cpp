// A small program on the platform layer for the end-to-end tests of the terminal side:
// enters full-screen mode, paints every glyph and a spread of attributes, then shows
// the PC key code of each key it reads. Esc twice or q ends it (exit code 0); Ctrl-C
// ends it as a break (255). The main screen is given back on the way out.
//
// Layout: rows 1-16, columns 1-16 hold the glyphs 0-255 (row r, column c: byte
// (r-1)*16 + c-1) in attribute 7; rows 1-16, columns 21-36 hold an "A" in every
// attribute (row r, column 21+c: attribute (r-1)*16 + c). Row 20 shows the count of
// keys read and the last one as "K<n>=<char>" or "K<n>=0,<scan>".
//
// Arguments: "3" or "7" sets that video mode on entry; none keeps the mode in force.
// With "lines" it first writes a line in line mode, to check the start row; with
// "crash" the first key raises SIGSEGV, with "quit" SIGQUIT, and with "overflow" it runs
// the stack out, to check that a fault or a signal that ends the program at once leaves
// the terminal sane, even where no stack is left to handle it on.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/console/video_bios.hpp"

namespace {

void PaintTables() {
    const auto screen = platform::ScreenMemoryAt(0xB800);
    for (int row = 1; row <= 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            const std::size_t glyph = platform::CellOffset(column + 1, row);
            screen[glyph] = static_cast<std::uint8_t>((row - 1) * 16 + column);
            screen[glyph + 1] = 0x07;
            const std::size_t sample = platform::CellOffset(21 + column, row);
            screen[sample] = 'A';
            screen[sample + 1] = static_cast<std::uint8_t>((row - 1) * 16 + column);
        }
    }
}

void ShowKey(int count, int first, std::optional<int> scan) {
    platform::TextAttr = 0x0F;
    platform::MoveCursor(1, 20);
    platform::ClearToEndOfLine();
    std::string text = "K" + std::to_string(count) + "=" + std::to_string(first);
    if (scan) text += "," + std::to_string(*scan);
    platform::WriteText(text);
}

// Goes down until the stack runs out; the volatile frame keeps it a real recursion.
volatile int neverReached = -1;
[[gnu::noinline]] int RunStackOut(int depth) {
    if (depth == neverReached) return 0;
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return RunStackOut(depth + 1) + frame[0];
}

void Probe(std::span<const std::string> words) {
    std::optional<int> mode;
    bool lineFirst = false;
    int crash = 0;  // the signal the first key raises
    bool overflow = false;
    for (const std::string& word : words) {
        if (word == "3" || word == "7") mode = std::stoi(word);
        if (word == "lines") lineFirst = true;
        if (word == "crash") crash = SIGSEGV;
        if (word == "quit") crash = SIGQUIT;
        if (word == "overflow") overflow = true;
    }
    if (lineFirst) {
        platform::WriteLine("probe line output, start row " + std::to_string(platform::WhereRow()));
    }
    // The copy taken before full-screen mode stands for the main screen (see the exit).
    static platform::ScreenImage mainScreen;
    platform::BlockCopyFromScreen(0xB800, 0, mainScreen.data(), mainScreen.size());

    platform::BeginFullScreen(mode);
    PaintTables();
    platform::TextAttr = 0x0E;
    platform::MoveCursor(1, 18);
    platform::WriteText(std::string("probe mode ") + std::to_string(platform::CurrentVideoMode()));
    ShowKey(0, 0, std::nullopt);

    int count = 0;
    bool lastWasEscape = false;
    while (true) {
        const int first = platform::ReadKey();
        std::optional<int> scan;
        if (first == 0) scan = platform::ReadKey();
        if (crash != 0) std::raise(crash);
        if (overflow) count += RunStackOut(0);
        ShowKey(++count, first, scan);
        if (first == 'q') break;
        if (first == 27 && lastWasEscape) break;
        lastWasEscape = first == 27;
    }
    platform::BlockCopyToScreen(mainScreen.data(), 0xB800, 0, mainScreen.size());
    platform::WriteLine("probe done");
}

}  // namespace

int main(int argc, char** argv) { return platform::RunProgram(argc, argv, Probe); }

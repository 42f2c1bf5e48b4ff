// The full-screen file viewer: the whole file is read into a list of line records on
// the heap, then shown in a 24-line window under a title bar until Esc.
#include "viewer/viewer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "console/cursor.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/heap.hpp"
#include "platform/console/key_codes.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
#include "platform/text/short_string.hpp"
#include "shell/screen_output.hpp"
#include "viewer/view_text.hpp"

namespace {

// The line's first 80 columns as host text (ViewLineText), in a heap block of its own
// taken right after the record: a column of host text can take up to four bytes.
struct ViewLine {
    const char* Text;
    std::uint16_t Length;
    ViewLine* Next;
    ViewLine* Prev;

    [[nodiscard]] std::string_view View() const { return {Text, Length}; }
};

// Viewer state, valid while ViewFile runs; written by this file only.
ViewLine* FirstLine = nullptr;          // owner: viewer
ViewLine* LastLine = nullptr;           // owner: viewer
ViewLine* TopLine = nullptr;            // owner: viewer
std::int16_t LineCount = 0;             // owner: viewer
std::int16_t TopLineNumber = 1;         // owner: viewer
platform::HeapMarker ViewHeapMark = 0;  // owner: viewer
std::string ViewPath;                   // owner: viewer (as shown in the title)

constexpr int WindowLines = 24;
// Loading looks for Esc each time this much more was read.
constexpr std::uint64_t BytesBetweenKeyLooks = 1024 * 1024;
constexpr int ShownColumns = 79;
constexpr int PathColumns = 50;

constexpr std::uint8_t TitleAttr = 113;
constexpr std::uint8_t TitleValueAttr = 112;
constexpr std::uint8_t LoadingAttr = 9;
constexpr std::uint8_t LineAttr = 7;

constexpr std::string_view TitleBar =
    "  Viewing:                                                  Line                ";
static_assert(TitleBar.size() == 80);

ViewLine* NewViewLine() {
    void* block = platform::HeapAllocate(sizeof(ViewLine));
    if (block == nullptr) return nullptr;
    return new (block) ViewLine{nullptr, 0, nullptr, nullptr};
}

// Gives the record its text; false when the heap has no block for it.
bool KeepText(ViewLine& line, std::string_view text) {
    if (text.empty()) return true;
    void* block = platform::HeapAllocate(static_cast<std::int32_t>(text.size()));
    if (block == nullptr) return false;
    std::memcpy(block, text.data(), text.size());
    line.Text = static_cast<const char*>(block);
    line.Length = static_cast<std::uint16_t>(text.size());
    return true;
}

// Writes host text at a position, cut to columns: only the columns it takes, so the
// cells after it keep what is under them (a wide character that would straddle the
// last column is left out).
void WriteShown(int row, int column, std::uint8_t attribute, std::string_view text, int columns,
                platform::HostControls controls) {
    const std::string_view shown = platform::CutToColumns(text, columns);
    WriteHostAt(row, column, attribute, shown, platform::ColumnsOf(shown), controls);
}

bool MemoryLow() { return platform::HeapFreeBytes() <= ViewMemoryFloor; }

// The line count lines after line, or null when the file ends before it.
ViewLine* LineAfter(ViewLine* line, int count) {
    for (int i = 0; i < count && line != nullptr; ++i) line = line->Next;
    return line;
}

// A file's control characters show as their glyphs: nothing in a file acts on the screen.
void WriteViewText(int row, const ViewLine& line) {
    WriteShown(row, 1, LineAttr, line.View(), ShownColumns, platform::HostControls::AsGlyphs);
}

void PaintPath() {
    WriteShown(1, 13, TitleValueAttr, ViewPath, PathColumns, platform::HostControls::AsUnknown);
}

void PaintTitle() {
    platform::SetWindow(1, 1, 80, 25);
    platform::SetBackground(0);
    platform::ClearWindow();
    WriteAt(1, 1, TitleAttr, TitleBar);
}

void PaintViewPage() {
    platform::SetWindow(1, 2, 80, 25);
    platform::SetBackground(0);
    platform::ClearWindow();
    platform::SetWindow(1, 1, 80, 25);
    const ViewLine* line = TopLine;
    for (int i = 1; i <= WindowLines && line != nullptr; ++i, line = line->Next) WriteViewText(i + 1, *line);
}

void ShowNextLine() {
    ScrollRegion(0, 1, 79, 24, 1, 0, false);
    if (const ViewLine* bottom = LineAfter(TopLine, WindowLines - 1)) WriteViewText(25, *bottom);
}

void ShowPreviousLine() {
    ScrollRegion(0, 1, 79, 24, 1, 0, true);
    WriteViewText(2, *TopLine);
}

// Reads the whole file into ViewLine records; the I/O result of the open. escaped tells
// that Esc was pressed while the file was being read.
int LoadLines(std::string_view hostPath, bool& escaped) {
    WriteAt(13, 36, LoadingAttr, "LOADING...");
    platform::TextFile file;
    const int opened = platform::OpenHostForReading(file, hostPath, ViewBufferSize);
    if (opened != platform::DosOk) return opened;

    // The record being filled; a spare is always ready for the next line, so the last one
    // is unfilled when loading ends.
    ViewLine* current = NewViewLine();
    ViewLine* filled = nullptr;  // the last filled record
    FirstLine = nullptr;
    LineCount = 0;
    bool outOfRecords = current == nullptr;
    bool lineTooLong = false;
    std::uint64_t lookedForKeys = 0;
    std::string raw;
    while (!outOfRecords && !lineTooLong && !platform::AtEndOfFile(file) && LineCount < MaxViewLines &&
           !MemoryLow()) {
        if (platform::BytesTaken(file) - lookedForKeys >= BytesBetweenKeyLooks) {
            lookedForKeys = platform::BytesTaken(file);
            if (platform::EscapeWaiting()) {
                escaped = true;
                break;
            }
        }
        if (platform::ReadLine(file, raw, ViewLineMaxBytes, LongestLineSkipped) != platform::DosOk) break;
        lineTooLong = platform::LineWasStopped(file);
        if (!KeepText(*current, ViewLineText(raw, raw.size() >= ViewLineMaxBytes))) {
            outOfRecords = true;
            break;
        }
        if (FirstLine == nullptr) FirstLine = current;
        filled = current;
        ++LineCount;
        current = NewViewLine();
        if (current == nullptr) {
            outOfRecords = true;
        } else {
            current->Prev = filled;
            filled->Next = current;
        }
    }
    if (LineCount == MaxViewLines || MemoryLow() || outOfRecords || lineTooLong)
        ViewPath = "[TRUNCATED] " + ViewPath;

    // No spare is shown or kept linked; an empty file has no line at all.
    if (current != nullptr) platform::HeapRelease(current, sizeof(ViewLine));
    if (filled != nullptr) filled->Next = nullptr;
    LastLine = filled;
    platform::CloseFile(file);
    return platform::DosOk;
}

void WriteLineNumber() {
    const int shown =
        LineCount <= WindowLines - 1 ? 1 : std::min<int>(TopLineNumber, LineCount - (WindowLines - 1));
    WriteAt(1, 70, TitleValueAttr, std::to_string(shown) + "    ");
}

void StepBack() {
    TopLine = TopLine->Prev;
    --TopLineNumber;
}

void StepForward() {
    TopLine = TopLine->Next;
    ++TopLineNumber;
}

void MoveByKey(int scan) {
    switch (scan) {
        case platform::scan::Up:
            if (TopLine->Prev != nullptr) {
                StepBack();
                ShowPreviousLine();
            }
            break;
        case platform::scan::Down:
            if (LineAfter(TopLine, WindowLines) != nullptr) {
                StepForward();
                ShowNextLine();
            }
            break;
        case platform::scan::PgUp:
            if (TopLine->Prev != nullptr) {
                for (int i = 0; i < WindowLines; ++i) {
                    if (TopLine->Prev != nullptr) StepBack();
                }
                PaintViewPage();
            }
            break;
        case platform::scan::PgDn:
            if (LineAfter(TopLine, WindowLines) != nullptr) {
                for (int i = 0; i < WindowLines; ++i) {
                    if (LineAfter(TopLine, WindowLines) != nullptr) StepForward();
                }
                PaintViewPage();
            }
            break;
        case platform::scan::Home:
            if (TopLine != FirstLine) {
                TopLine = FirstLine;
                TopLineNumber = 1;
                PaintViewPage();
            }
            break;
        case platform::scan::End:
            TopLineNumber = static_cast<std::int16_t>(std::max(LineCount - (WindowLines - 1), 1));
            TopLine = LastLine;
            for (int i = 0; i < WindowLines - 1 && TopLine->Prev != nullptr; ++i) TopLine = TopLine->Prev;
            PaintViewPage();
            break;
        default:
            break;
    }
}

void ViewLoop() {
    PaintTitle();
    PaintPath();
    TopLine = FirstLine;
    PaintViewPage();
    for (;;) {
        WriteLineNumber();
        const int code = platform::ReadKey();
        if (code == 0) {
            const int scan = platform::ReadKey();
            // A file that fits the window has nothing to move to.
            if (LineCount > WindowLines - 1) MoveByKey(scan);
        } else if (code == platform::key::Esc) {
            return;
        }
    }
}

}  // namespace

int ViewFile(std::string_view path, std::string_view hostPath) {
    ViewHeapMark = platform::HeapMark();
    // Host names may hold control characters: on the screen they would move the cursor
    // or ring, so the title shows them as "?", as the list does.
    ViewPath = platform::AsciiUpper(path);
    SaveCursor();
    HideCursor();
    TopLineNumber = 1;
    PaintTitle();
    PaintPath();

    bool escaped = false;
    const int result = LoadLines(hostPath, escaped);
    if (result == platform::DosOk && !escaped) ViewLoop();

    RestoreCursor();
    platform::HeapReleaseToMark(ViewHeapMark);
    FirstLine = LastLine = TopLine = nullptr;
    LineCount = 0;
    return result;
}

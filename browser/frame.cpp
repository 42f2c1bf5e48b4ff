// The fixed 80x25 screen frame: the titled outer box, the directory and pattern fields,
// the column heading, the status panel with its counters, the functions panel, and the
// notice row. Every write stops short of column 80 where a value could grow, so the
// right border stays and the screen never scrolls.
#include "browser/frame.hpp"

#include <algorithm>
#include <string>

#include "platform/console/console_library.hpp"
#include "platform/text/cp437.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/console/heap.hpp"
#include "search/result_list.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup.hpp"

namespace {

// Columns 5, 75 and 76 stay blank: the prompts and notices of the commands are written
// over columns 6 to 74 only, and must not leave letters of this line beside them.
constexpr std::string_view Notice =
    " PX-Velk 3.0 (c) Morvane Technologies.  Copies may be passed on freely  ";
static_assert(Notice.size() == 72, "the notice fills columns 5 to 76 exactly");


// The last column a panel value may reach: column 80 holds the frame's right border.
constexpr int LastValueColumn = 79;
constexpr int ValueAttribute = 15;

std::string Line(int count) { return std::string(static_cast<std::size_t>(count), platform::box::Horizontal); }
std::string Str(char c) { return std::string(1, c); }

std::uint8_t FrameColour() { return RoleColour(ColourRole::FrameLines); }

// Writes text from column on, cut so that nothing reaches column 80.
void WriteInPanel(int row, int column, std::uint8_t attribute, std::string_view text) {
    if (column > LastValueColumn) return;
    const auto room = static_cast<std::size_t>(LastValueColumn - column + 1);
    WriteAt(row, column, attribute, text.substr(0, std::min(text.size(), room)));
}

// A number and the suffix directly after it; returns the column after the suffix.
void WriteNumberAndSuffix(int row, int column, std::int64_t value, std::string_view suffix) {
    const std::string digits = std::to_string(value);
    WriteInPanel(row, column, ValueAttribute, digits);
    if (!suffix.empty()) {
        WriteInPanel(row, column + static_cast<int>(digits.size()), RoleColour(ColourRole::StatusLabels), suffix);
    }
}

void PaintTopRows() {
    const std::uint8_t frame = FrameColour();
    WriteAt(1, 1, frame, Str(platform::box::TopLeft) + Line(28) + "[ ");
    WriteAt(1, 32, RoleColour(ColourRole::Title), "PX-Velk Version 3.0");
    WriteAt(1, 51, frame, " ]" + Line(27) + Str(platform::box::TopRight));

    WriteAt(2, 1, frame, Str(platform::box::Vertical));
    WriteAt(2, 80, frame, Str(platform::box::Vertical));

    WriteAt(3, 1, frame, Str(platform::box::LeftTee) + Line(63) + Str(platform::box::DownTee) + Line(14) + Str(platform::box::RightTee));

    WriteAt(4, 1, frame, Str(platform::box::Vertical));
    WriteAt(4, 3, RoleColour(ColourRole::Labels), "Searching Directory:");
    WriteAt(4, 65, frame, Str(platform::box::Vertical));
    WriteAt(4, 67, RoleColour(ColourRole::Labels), "Filespec:");
    WriteAt(4, 80, frame, Str(platform::box::Vertical));

    WriteAt(5, 1, frame, Str(platform::box::Vertical));
    WriteAt(5, 65, frame, Str(platform::box::Vertical));
    WriteAt(5, 80, frame, Str(platform::box::Vertical));

    WriteAt(6, 1, frame, Str(platform::box::LeftTee) + Line(38) + Str(platform::box::DownTee) + Line(24) + Str(platform::box::UpTee) + Line(14) + Str(platform::box::RightTee));

    WriteAt(7, 1, frame, Str(platform::box::Vertical));
    WriteAt(7, 2, RoleColour(ColourRole::ColumnHeader), " Filename        Size     Date   Attr");
    WriteAt(7, 40, frame, Str(platform::box::Vertical));
    WriteAt(7, 80, frame, Str(platform::box::Vertical));

    WriteAt(8, 1, frame, Str(platform::box::LeftTee) + Line(38) + Str(platform::box::RightTee));
    WriteAt(8, 80, frame, Str(platform::box::Vertical));
}

void PaintBottomRows() {
    const std::uint8_t frame = FrameColour();
    for (int row = 9; row <= 22; ++row) {
        WriteAt(row, 1, frame, Str(platform::box::Vertical));
        WriteAt(row, 40, frame, Str(platform::box::Vertical));
        WriteAt(row, 80, frame, Str(platform::box::Vertical));
    }
    WriteAt(23, 1, frame, Str(platform::box::BottomLeft) + Str(platform::box::DownTee) + Line(37) + Str(platform::box::UpTee) + Line(38) + Str(platform::box::DownTee) +
                              Str(platform::box::BottomRight));
    WriteAt(24, 2, frame, Str(platform::box::Vertical));
    WriteAt(24, 5, RoleColour(ColourRole::NoticeLine), NoticeLine);
    WriteAt(24, 79, frame, Str(platform::box::Vertical));
    // Column 80 of row 25 is never written: a character there would scroll the screen.
    WriteAt(25, 2, frame, Str(platform::box::BottomLeft) + Line(76) + Str(platform::box::BottomRight));
}

void PaintPatternField() {
    std::string pattern = platform::Utf8ToCp437(Filespec.View(), '?', true);
    pattern.resize(12, ' ');
    WriteAt(5, 67, ValueAttribute, pattern);
}

void PaintStatusPanel() {
    const std::uint8_t labels = RoleColour(ColourRole::StatusLabels);
    WriteAt(8, 45, labels, "Files found:");
    WriteNumberAndSuffix(8, 58, 0, {});
    WriteAt(9, 45, labels, "Files take up ");
    WriteNumberAndSuffix(9, 59, 0, " bytes");
    WriteAt(11, 45, labels, "Drive ");
    WriteAt(11, 51, ValueAttribute, platform::Utf8ToCp437(std::string_view(StartDir).substr(0, 2), '?', true));
    WriteAt(14, 45, labels, "Free memory: ");
    WriteNumberAndSuffix(14, 58, platform::HeapFreeBytes(), " bytes");

    WriteAt(16, 40, FrameColour(), Str(platform::box::LeftTee) + Line(39) + Str(platform::box::RightTee));

    WriteAt(12, 45, labels, "Diskspace free: ");
    const std::string freeSpace = std::to_string(platform::FreeSpaceOfCurrentDrive());
    WriteInPanel(12, 61, ValueAttribute, freeSpace);
    WriteInPanel(12, 61 + static_cast<int>(freeSpace.size()) + 1, labels, "bytes");
}

void PaintFunctionsPanel() {
    WriteAt(17, 41, RoleColour(ColourRole::FunctionsHeading), "              FUNCTIONS");
    const std::uint8_t help = RoleColour(ColourRole::FunctionHelp);
    WriteAt(18, 41, help, "     [SPACE] to tag/untag a file");
    WriteAt(19, 41, help, "     [T]ag / [I]nvert / [U]ntag all");
    WriteAt(20, 41, help, "     [S]ort  [D]ump to disk");
    WriteAt(21, 41, help, "     [V]iew file under cursor");
    WriteAt(22, 41, help, "     [ENTER] to perform DOS command");
}

}  // namespace

const std::string_view NoticeLine = Notice;

void PaintFrame() {
    platform::SetWindow(1, 1, 80, 25);
    platform::TextAttr = FrameColour();
    platform::ClearWindow();
    PaintTopRows();
    PaintBottomRows();
    PaintPatternField();
    PaintStatusPanel();
    PaintFunctionsPanel();
}

void HighlightKeys() {
    struct KeyName {
        int Row;
        int Column;
        std::string_view Text;
    };
    static constexpr KeyName Keys[] = {
        {18, 47, "SPACE"}, {19, 47, "T"}, {19, 55, "I"}, {19, 66, "U"},
        {20, 47, "S"},     {20, 55, "D"}, {21, 47, "V"}, {22, 47, "ENTER"},
    };
    const std::uint8_t colour = RoleColour(ColourRole::KeyNames);
    for (const KeyName& key : Keys) WriteAt(key.Row, key.Column, colour, key.Text);
}

void WriteCounters() {
    // The two trailing blanks erase the tail of a longer earlier value.
    WriteNumberAndSuffix(8, 58, FileCount, {});
    WriteNumberAndSuffix(9, 59, TotalBytes, " bytes  ");
    WriteNumberAndSuffix(14, 58, platform::HeapFreeBytes(), " bytes  ");
}

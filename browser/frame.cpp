// The fixed 80x25 screen frame: the titled outer box, the directory and pattern fields,
// the column heading, the status panel with its counters, the functions panel, and the
// notice row. Every write stops short of column 80 where a value could grow, so the
// right border stays and the screen never scrolls.
#include "browser/frame.hpp"

#include <string>

#include "platform/console/console_library.hpp"
#include "platform/text/cp437.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup_state.hpp"
#include "shell/status_panel.hpp"

namespace {

namespace box = platform::box;

// Columns 5, 75 and 76 stay blank: the prompts and notices of the commands are written
// over columns 6 to 74 only, and must not leave letters of this line beside them.
constexpr std::string_view Notice =
    " PX-Velk 3.0 (c) Morvane Technologies.  Copies may be passed on freely  ";
static_assert(Notice.size() == 72, "the notice fills columns 5 to 76 exactly");

constexpr int ValueAttribute = 15;

std::string Line(int count) { return std::string(static_cast<std::size_t>(count), box::Horizontal); }
std::string Str(char c) { return std::string(1, c); }

std::uint8_t FrameColour() { return RoleColour(ColourRole::FrameLines); }

void PaintTopRows() {
    const std::uint8_t frame = FrameColour();
    WriteAt(1, 1, frame, Str(box::TopLeft) + Line(28) + "[ ");
    WriteAt(1, 32, RoleColour(ColourRole::Title), "PX-Velk Version 3.0");
    WriteAt(1, 51, frame, " ]" + Line(27) + Str(box::TopRight));

    WriteAt(2, 1, frame, Str(box::Vertical));
    WriteAt(2, 80, frame, Str(box::Vertical));

    WriteAt(3, 1, frame, Str(box::LeftTee) + Line(63) + Str(box::DownTee) + Line(14) + Str(box::RightTee));

    WriteAt(4, 1, frame, Str(box::Vertical));
    WriteAt(4, 3, RoleColour(ColourRole::Labels), "Searching Directory:");
    WriteAt(4, 65, frame, Str(box::Vertical));
    WriteAt(4, 67, RoleColour(ColourRole::Labels), "Filespec:");
    WriteAt(4, 80, frame, Str(box::Vertical));

    WriteAt(5, 1, frame, Str(box::Vertical));
    WriteAt(5, 65, frame, Str(box::Vertical));
    WriteAt(5, 80, frame, Str(box::Vertical));

    WriteAt(6, 1, frame,
            Str(box::LeftTee) + Line(38) + Str(box::DownTee) + Line(24) + Str(box::UpTee) + Line(14) +
                Str(box::RightTee));

    WriteAt(7, 1, frame, Str(box::Vertical));
    WriteAt(7, 2, RoleColour(ColourRole::ColumnHeader), " Filename        Size     Date   Attr");
    WriteAt(7, 40, frame, Str(box::Vertical));
    WriteAt(7, 80, frame, Str(box::Vertical));

    WriteAt(8, 1, frame, Str(box::LeftTee) + Line(38) + Str(box::RightTee));
    WriteAt(8, 80, frame, Str(box::Vertical));
}

void PaintBottomRows() {
    const std::uint8_t frame = FrameColour();
    for (int row = layout::ListFirstRow; row <= layout::ListLastRow; ++row) {
        WriteAt(row, 1, frame, Str(box::Vertical));
        WriteAt(row, 40, frame, Str(box::Vertical));
        WriteAt(row, 80, frame, Str(box::Vertical));
    }
    WriteAt(23, 1, frame,
            Str(box::BottomLeft) + Str(box::DownTee) + Line(37) + Str(box::UpTee) + Line(38) +
                Str(box::DownTee) + Str(box::BottomRight));
    WriteAt(24, 2, frame, Str(box::Vertical));
    WriteAt(layout::NoticeRow, layout::NoticeColumn, RoleColour(ColourRole::NoticeLine), NoticeLine);
    WriteAt(24, 79, frame, Str(box::Vertical));
    // Column 80 of row 25 is never written: a character there would scroll the screen.
    WriteAt(25, 2, frame, Str(box::BottomLeft) + Line(76) + Str(box::BottomRight));
}

void PaintPatternField() { WriteHostAt(5, 67, ValueAttribute, Filespec.View(), 12); }

// The line under the status panel.
void PaintPanelRule() { WriteAt(16, 40, FrameColour(), Str(box::LeftTee) + Line(39) + Str(box::RightTee)); }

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
    PaintPanelRule();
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

// The one-line editor of the prompts: a fixed field on one row with insert and
// overwrite modes and an initial text the user edits or, with replaceDefault, replaces.
#include "console/line_editor.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "console/cursor.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/key_codes.hpp"

namespace {

constexpr std::size_t MaxEditLength = 255;
constexpr int InitialPadding = 80;
constexpr int MostBlanksDrawn = 77;    // the width of the blank run that clears the field
constexpr int ReplacementLength = 77;  // the edit text after the initial text is replaced

// Bell and line feed are controls to the console, not glyphs: typed into the field they
// would ring, or move the rest of the field onto the row below (the frame's bottom line),
// and the field would no longer show the text. They are not typed.
bool IsConsoleControl(int code) { return code == platform::key::Bell || code == platform::key::LineFeed; }

// The state of one call; nothing survives the call.
struct EditState {
    std::string Text;  // the edit text, at most 255 characters
    int X = 1;
    int Y = 1;
    int Width = 1;
    int Position = 1;  // 1-based index into Text
    bool InsertMode = false;
    bool Touched = false;
};

// The position just after the last non-blank character, 1 when all blank.
int EndOfText(const EditState& edit) {
    const auto last = edit.Text.find_last_not_of(' ');
    return last == std::string::npos ? 1 : static_cast<int>(last) + 2;
}

// Makes the character at a 1-based position addressable (the text can be shorter than
// the field after a replacement in a very wide field).
void ReachPosition(EditState& edit, int position) {
    const auto needed = static_cast<std::size_t>(position);
    if (edit.Text.size() < needed) edit.Text.resize(needed, ' ');
}

void WriteField(const EditState& edit) {
    platform::MoveCursor(edit.X, edit.Y);
    platform::WriteText(std::string_view(edit.Text).substr(0, static_cast<std::size_t>(edit.Width)));
}

void ShapeForMode(const EditState& edit) {
    if (edit.InsertMode) {
        SetBlockCursor();
    } else {
        SetUnderlineCursor();
    }
}

// The redraw after Del, Backspace and an insertion: the cursor is hidden while the field
// is written so that it does not run along the row.
void RedrawField(const EditState& edit) {
    HideCursor();
    WriteField(edit);
    ShapeForMode(edit);
}

void DeleteAt(EditState& edit, int position) {
    edit.Text.erase(static_cast<std::size_t>(position - 1), 1);
    edit.Text.push_back(' ');
}

void Overwrite(EditState& edit, char typed) {
    ReachPosition(edit, edit.Position);
    edit.Text[static_cast<std::size_t>(edit.Position - 1)] = typed;
    platform::WriteText(std::string_view(&typed, 1));
    if (edit.Position != edit.Width) ++edit.Position;
}

void TypeInOverwriteMode(EditState& edit, char typed) {
    if (edit.Position >= edit.Width) return;
    if (!edit.Touched) {
        edit.Text.assign(ReplacementLength, ' ');
        WriteField(edit);
        platform::MoveCursor(edit.X + edit.Position - 1, edit.Y);
        edit.Touched = true;
    }
    Overwrite(edit, typed);
}

void TypeInInsertMode(EditState& edit, char typed) {
    if (EndOfText(edit) < edit.Width) {
        ReachPosition(edit, edit.Position - 1);
        edit.Text.insert(static_cast<std::size_t>(edit.Position - 1), 1, typed);
        if (edit.Text.size() > MaxEditLength) edit.Text.resize(MaxEditLength);
        RedrawField(edit);
        ++edit.Position;
        SetBlockCursor();
    } else if (edit.Position < edit.Width) {
        // Full for inserting: the character overwrites instead.
        SetUnderlineCursor();
        edit.InsertMode = false;
        Overwrite(edit, typed);
    }
}

void ExtendedKey(EditState& edit, int scan) {
    switch (scan) {
        case platform::scan::Left:
            if (edit.Position > 1) --edit.Position;
            break;
        case platform::scan::Right:
            if (edit.Position < edit.Width) {
                ++edit.Position;
                edit.Touched = true;
            }
            break;
        case platform::scan::Home:
            edit.Position = 1;
            break;
        case platform::scan::End:
            edit.Position = EndOfText(edit);
            edit.Touched = true;
            break;
        case platform::scan::Ins:
            edit.InsertMode = !edit.InsertMode;
            if (edit.InsertMode) {
                SetBlockCursor();
                edit.Touched = true;
            } else {
                SetUnderlineCursor();
            }
            break;
        case platform::scan::Del:
            if (EndOfText(edit) > edit.Position) {
                edit.Touched = true;
                DeleteAt(edit, edit.Position);
                RedrawField(edit);
            }
            break;
        default:
            break;
    }
}

void Backspace(EditState& edit) {
    if (edit.Position <= 1 || edit.Position > edit.Width) return;
    edit.Touched = true;
    --edit.Position;
    DeleteAt(edit, edit.Position);
    RedrawField(edit);
}

}  // namespace

std::string EditLine(std::string_view initial, int x, int y, int width, bool& escaped, bool replaceDefault) {
    EditState edit;
    edit.Text = std::string(initial) + std::string(InitialPadding, ' ');
    if (edit.Text.size() > MaxEditLength) edit.Text.resize(MaxEditLength);
    while (x + width > 80) --width;
    edit.X = x;
    edit.Y = y;
    edit.Width = width;

    platform::MoveCursor(x, y);
    platform::WriteText(std::string(static_cast<std::size_t>(std::clamp(width, 0, MostBlanksDrawn)), ' '));
    WriteField(edit);

    edit.Position = 1;
    escaped = false;
    edit.Touched = !replaceDefault;
    SetUnderlineCursor();
    edit.InsertMode = false;
    platform::MoveCursor(x, y);

    for (;;) {
        const int code = platform::ReadKey();
        if (code == 0) {
            ExtendedKey(edit, platform::ReadKey());
        } else if (code == platform::key::Enter) {
            break;
        } else if (code == platform::key::Esc) {
            escaped = true;
            break;
        } else if (code == platform::key::Backspace) {
            Backspace(edit);
        } else if (IsConsoleControl(code)) {
            // ignored, as an unknown extended key is
        } else if (edit.InsertMode) {
            TypeInInsertMode(edit, static_cast<char>(code));
        } else {
            TypeInOverwriteMode(edit, static_cast<char>(code));
        }
        platform::MoveCursor(edit.X + edit.Position - 1, edit.Y);
    }

    const auto last = edit.Text.find_last_not_of(' ');
    edit.Text.resize(last == std::string::npos ? 0 : last + 1);
    return edit.Text;
}

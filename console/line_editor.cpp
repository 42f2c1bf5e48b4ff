// The one-line editor of the prompts: a fixed field on one row with insert and
// overwrite modes and an initial text the user edits or, with replaceDefault, replaces.
// The text is host text (UTF-8): the editor moves, inserts and deletes by character (a
// grapheme cluster, as the screen shows it) and counts the field by columns, so a
// two-column character takes two of the field's columns.
#include "console/line_editor.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "console/cursor.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/key_codes.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
#include "platform/text/utf8.hpp"

namespace {

constexpr std::size_t MaxEditLength = 255;  // characters
constexpr int InitialPadding = 80;
constexpr int MostBlanksDrawn = 77;    // the width of the blank run that clears the field
constexpr int ReplacementLength = 77;  // the edit text after the initial text is replaced

// Bell and line feed are controls to the console, not glyphs: typed into the field they
// would ring, or move the rest of the field onto the row below (the frame's bottom line),
// and the field would no longer show the text. They are not typed.
bool IsConsoleControl(int code) { return code == platform::key::Bell || code == platform::key::LineFeed; }

struct Piece {
    std::size_t Offset = 0;
    std::size_t Length = 0;
    int Columns = 1;
};

// The state of one call; nothing survives the call.
struct EditState {
    std::string Text;           // the edit text as typed, at most 255 characters
    std::vector<Piece> Pieces;  // its characters, as the screen shows them
    int X = 1;
    int Y = 1;
    int Width = 1;
    std::size_t Position = 0;  // 0-based index into Pieces; Pieces.size() past the end
    bool InsertMode = false;
    bool Touched = false;
};

void Split(EditState& edit) {
    edit.Pieces.clear();
    for (std::size_t at = 0; at < edit.Text.size();) {
        const std::size_t start = at;
        const int columns = platform::NextHostCharacter(edit.Text, at).Columns;
        edit.Pieces.push_back({start, at - start, columns});
    }
    if (edit.Pieces.size() > MaxEditLength) {
        edit.Text.resize(edit.Pieces[MaxEditLength].Offset);
        edit.Pieces.resize(MaxEditLength);
    }
}

void SetText(EditState& edit, std::string text) {
    edit.Text = std::move(text);
    Split(edit);
}

// The field's columns before the character at index.
int ColumnOf(const EditState& edit, std::size_t index) {
    int columns = 0;
    for (std::size_t i = 0; i < index && i < edit.Pieces.size(); ++i) columns += edit.Pieces[i].Columns;
    return columns + static_cast<int>(index > edit.Pieces.size() ? index - edit.Pieces.size() : 0);
}

bool IsBlank(const EditState& edit, std::size_t index) {
    const Piece& piece = edit.Pieces[index];
    return piece.Length == 1 && edit.Text[piece.Offset] == ' ';
}

// The index just after the last non-blank character, 0 when all blank.
std::size_t EndOfText(const EditState& edit) {
    for (std::size_t i = edit.Pieces.size(); i > 0; --i)
        if (!IsBlank(edit, i - 1)) return i;
    return 0;
}

std::size_t ByteOf(const EditState& edit, std::size_t index) {
    return index < edit.Pieces.size() ? edit.Pieces[index].Offset : edit.Text.size();
}

// Makes the character at index addressable (the text can be shorter than the field
// after a replacement in a very wide field).
void ReachPosition(EditState& edit, std::size_t index) {
    if (edit.Pieces.size() >= index) return;
    edit.Text.append(index - edit.Pieces.size(), ' ');
    Split(edit);
}

// The cursor's place in the field: the column of its character.
void PlaceCursor(const EditState& edit) {
    platform::MoveCursor(edit.X + ColumnOf(edit, edit.Position), edit.Y);
}

// The field shows the text's first Width columns, blank after a text that is shorter (a
// deletion that joins the characters on either side into one takes more columns than
// the blank it appends); typed control characters show as their glyphs.
void WriteField(const EditState& edit) {
    platform::MoveCursor(edit.X, edit.Y);
    platform::WriteHostField(edit.Text, edit.Width, platform::HostControls::AsGlyphs);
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

void DeleteAt(EditState& edit, std::size_t index) {
    // A text that joined characters into fewer can end before the position (Backspace
    // after Right past it): there the character deleted is a blank.
    ReachPosition(edit, index + 1);
    const Piece piece = edit.Pieces[index];
    std::string text = edit.Text;
    text.erase(piece.Offset, piece.Length);
    text.push_back(' ');
    SetText(edit, std::move(text));
}

// Puts bytes into the text at a byte offset and returns the index of the character
// after them (a character they joined counts as theirs).
std::size_t PutAt(EditState& edit, std::size_t offset, std::string_view bytes, std::size_t eraseBytes) {
    std::string text = edit.Text;
    text.replace(offset, eraseBytes, bytes);
    SetText(edit, std::move(text));
    const std::size_t end = offset + bytes.size();
    std::size_t index = 0;
    while (index < edit.Pieces.size() && edit.Pieces[index].Offset < end) ++index;
    return index;
}

// A typed mark (or other code point that continues a cluster) joins the character before
// the cursor rather than standing on its own: true when it did.
bool JoinPrevious(EditState& edit, std::string_view typed) {
    if (edit.Position == 0 || edit.Position > edit.Pieces.size()) return false;
    const Piece previous = edit.Pieces[edit.Position - 1];
    const std::string joined = edit.Text.substr(previous.Offset, previous.Length) + std::string(typed);
    std::size_t end = 0;
    const platform::TextCharacter character = platform::NextHostCharacter(joined, end);
    if (end != joined.size() || character.StandIn) return false;
    const int grows = character.Columns - previous.Columns;
    if (ColumnOf(edit, EndOfText(edit)) + grows > edit.Width - 1) return true;  // no room: dropped
    edit.Touched = true;
    edit.Position = PutAt(edit, previous.Offset + previous.Length, typed, 0);
    RedrawField(edit);
    return true;
}

void Overwrite(EditState& edit, std::string_view typed) {
    ReachPosition(edit, edit.Position);
    const std::size_t eraseBytes = edit.Position < edit.Pieces.size() ? edit.Pieces[edit.Position].Length : 0;
    const std::size_t next = PutAt(edit, ByteOf(edit, edit.Position), typed, eraseBytes);
    WriteField(edit);
    if (ColumnOf(edit, edit.Position) != edit.Width - 1) edit.Position = next;
}

// Whether a typed character of columns may take the place of the one at the position: the
// cursor stays in the field, and one wider than what it replaces moves the rest of the
// text on no further than the field's last typed column (past it the text would be part
// of the result without being shown).
bool CanOverwrite(const EditState& edit, int columns) {
    if (ColumnOf(edit, edit.Position) + columns > edit.Width - 1) return false;
    const int replaced = edit.Position < edit.Pieces.size() ? edit.Pieces[edit.Position].Columns : 1;
    const std::size_t end = EndOfText(edit);
    return columns <= replaced || end <= edit.Position + 1 ||
           ColumnOf(edit, end) + columns - replaced <= edit.Width - 1;
}

void TypeInOverwriteMode(EditState& edit, std::string_view typed, int columns) {
    if (ColumnOf(edit, edit.Position) + columns > edit.Width - 1) return;
    if (!edit.Touched) {
        SetText(edit, std::string(ReplacementLength, ' '));
        WriteField(edit);
        PlaceCursor(edit);
        edit.Touched = true;
    }
    if (CanOverwrite(edit, columns)) Overwrite(edit, typed);
}

void TypeInInsertMode(EditState& edit, std::string_view typed, int columns) {
    if (ColumnOf(edit, EndOfText(edit)) + columns <= edit.Width - 1) {
        ReachPosition(edit, edit.Position);
        edit.Position = PutAt(edit, ByteOf(edit, edit.Position), typed, 0);
        RedrawField(edit);
        SetBlockCursor();
    } else if (CanOverwrite(edit, columns)) {
        // Full for inserting: the character overwrites instead.
        SetUnderlineCursor();
        edit.InsertMode = false;
        Overwrite(edit, typed);
    }
}

void Type(EditState& edit, std::string_view typed) {
    if (JoinPrevious(edit, typed)) return;
    const int columns = platform::ColumnsOf(typed);
    if (edit.InsertMode) {
        TypeInInsertMode(edit, typed, columns);
    } else {
        TypeInOverwriteMode(edit, typed, columns);
    }
}

// The last column of the field is where the cursor may still stand.
bool InField(const EditState& edit, std::size_t index) { return ColumnOf(edit, index) <= edit.Width - 1; }

void ExtendedKey(EditState& edit, int scan) {
    switch (scan) {
        case platform::scan::Left:
            if (edit.Position > 0) --edit.Position;
            break;
        case platform::scan::Right:
            if (InField(edit, edit.Position + 1)) {
                ++edit.Position;
                edit.Touched = true;
            }
            break;
        case platform::scan::Home:
            edit.Position = 0;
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
    if (edit.Position == 0 || !InField(edit, edit.Position)) return;
    edit.Touched = true;
    --edit.Position;
    DeleteAt(edit, edit.Position);
    RedrawField(edit);
}

// The host text a key with a character code types: the character it was typed as, else
// the code's CP437 character.
std::string TypedText(int code) {
    std::string typed;
    if (const char32_t typedAs = platform::KeyCodePoint(); typedAs != 0) {
        platform::AppendUtf8(typed, typedAs);
    } else if (code < 0x80) {
        typed += static_cast<char>(code);
    } else {
        platform::AppendUtf8(typed, platform::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    }
    return typed;
}

}  // namespace

std::string EditLine(std::string_view initial, int x, int y, int width, bool& escaped, bool replaceDefault) {
    EditState edit;
    SetText(edit, std::string(initial) + std::string(InitialPadding, ' '));
    while (x + width > 80) --width;
    edit.X = x;
    edit.Y = y;
    edit.Width = width;

    platform::MoveCursor(x, y);
    platform::WriteText(std::string(static_cast<std::size_t>(std::clamp(width, 0, MostBlanksDrawn)), ' '));
    WriteField(edit);

    edit.Position = 0;
    escaped = false;
    edit.Touched = !replaceDefault;
    SetUnderlineCursor();
    edit.InsertMode = false;
    platform::MoveCursor(x, y);

    for (;;) {
        const int code = platform::ReadKey();
        if (code == 0) {
            const int scan = platform::ReadKey();
            // A character without a CP437 form comes as the extended key 0.
            if (scan == 0 && platform::KeyCodePoint() != 0) {
                std::string typed;
                platform::AppendUtf8(typed, platform::KeyCodePoint());
                Type(edit, typed);
            } else {
                ExtendedKey(edit, scan);
            }
        } else if (code == platform::key::Enter) {
            break;
        } else if (code == platform::key::Esc) {
            escaped = true;
            break;
        } else if (code == platform::key::Backspace) {
            Backspace(edit);
        } else if (IsConsoleControl(code)) {
            // ignored, as an unknown extended key is
        } else {
            Type(edit, TypedText(code));
        }
        PlaceCursor(edit);
    }

    const auto last = edit.Text.find_last_not_of(' ');
    edit.Text.resize(last == std::string::npos ? 0 : last + 1);
    return edit.Text;
}

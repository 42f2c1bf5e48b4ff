// A libvterm screen for checking terminal output.
#include "support/vterm_screen.hpp"

#include "platform/text/utf8.hpp"

#ifdef VELK_HAVE_VTERM

#include <vterm.h>

namespace {

// Turns a stream of terminal output into a screen that tests can query. Feed writes bytes into
// libvterm, which calls back during that write: property changes land in the cursor and alternate
// screen fields, replies in answers_, where they wait for TakeAnswers. The readers copy state out,
// counting rows and columns from 1 where libvterm counts from 0. One mutex guards the emulator and
// those fields; it is not recursive, so the callbacks store without locking, and a public method
// must not call another while holding it.
int ColourValue(VTermScreen* screen, VTermColor colour, bool foreground) {
    // A default colour also carries an ordinary colour value, so this test has to come first;
    // after the others, -1 would not be reached.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    (void)screen;
    // The bit above the 24 colour bits keeps RGB apart from palette indexes: RGB 0,0,5 gives
    // 0x1000005, not 5.
    return 0x1000000 | (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
}

int OnSetProperty(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    switch (property) {
        case VTERM_PROP_CURSORVISIBLE:
        case VTERM_PROP_ALTSCREEN:
            // The value is a union, so the property decides which member may be read: boolean
            // here, number for the shape.
            self->SetProperty(property, value->boolean ? 1 : 0);
            break;
        case VTERM_PROP_CURSORSHAPE:
            self->SetProperty(property, value->number);
            break;
        default:
            break;
    }
    return 1;
}

void OnOutput(const char* bytes, std::size_t length, void* user) {
    static_cast<VtermScreen*>(user)->AddAnswer(bytes, length);
}

// Slots go by position, and the fourth is the property callback. libvterm keeps the pointer, so
// the table has to outlive each screen.
const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, OnSetProperty,
                                        nullptr, nullptr, nullptr, nullptr};

}  // namespace

VtermScreen::VtermScreen(int columns, int rows) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &Callbacks, this);
    vterm_output_set_callback(vterm_, OnOutput, this);
    // The reset comes after the callbacks are set, so the properties it initialises are already
    // reported to this object.
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

void VtermScreen::Feed(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // libvterm does not know the alternate screen mode 1049 in mode requests; answer
    // those as xterm does (requests split between two reads are not looked for).
    constexpr std::string_view screenRequest = "\x1b[?1049$p";
    // Text before a request goes in first, so a mode switch in it has updated altScreen_ when the
    // answer is chosen: 1 for set, 2 for reset. The request itself is cut out.
    for (std::size_t at = bytes.find(screenRequest); at != std::string_view::npos;
         at = bytes.find(screenRequest)) {
        vterm_input_write(vterm_, bytes.data(), at);
        answers_ += altScreen_ ? "\x1b[?1049;1$y" : "\x1b[?1049;2$y";
        bytes.remove_prefix(at + screenRequest.size());
    }
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

EmulatedCell VtermScreen::Cell(int row, int column) {
    std::lock_guard lock(mutex_);
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    EmulatedCell result;
    result.Glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    result.Width = cell.width;
    std::string text;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        if (cell.chars[i] == static_cast<std::uint32_t>(-1)) break;  // right half of a wide one
        platform::AppendUtf8(text, static_cast<char32_t>(cell.chars[i]));
    }
    // Only a blank cell gets a space. The right half of a wide character holds -1 here and stays
    // empty, so RowText shows the character once.
    if (cell.chars[0] == 0) text.push_back(' ');
    result.Text = std::move(text);
    result.Foreground = ColourValue(screen_, cell.fg, true);
    result.Background = ColourValue(screen_, cell.bg, false);
    result.Bold = cell.attrs.bold != 0;
    result.Underline = cell.attrs.underline != 0;
    result.Reverse = cell.attrs.reverse != 0;
    result.Blink = cell.attrs.blink != 0;
    return result;
}

std::string VtermScreen::RowText(int row) {
    int columns = 0, rows = 0;
    {
        // The lock covers just the size query, because Cell takes it again for each column.
        std::lock_guard lock(mutex_);
        vterm_get_size(vterm_, &rows, &columns);
    }
    std::string text;
    for (int column = 1; column <= columns; ++column) text += Cell(row, column).Text;
    return text;
}

int VtermScreen::CursorColumn() {
    std::lock_guard lock(mutex_);
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

int VtermScreen::CursorRow() {
    std::lock_guard lock(mutex_);
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

bool VtermScreen::CursorVisible() {
    std::lock_guard lock(mutex_);
    return cursorVisible_;
}

int VtermScreen::CursorShape() {
    std::lock_guard lock(mutex_);
    return cursorShape_;
}

bool VtermScreen::AltScreen() {
    std::lock_guard lock(mutex_);
    return altScreen_;
}

std::string VtermScreen::TakeAnswers() {
    std::lock_guard lock(mutex_);
    std::string answers;
    answers.swap(answers_);
    return answers;
}

// Called by libvterm inside Feed, with the lock held.
void VtermScreen::SetProperty(int property, int value) {
    if (property == VTERM_PROP_CURSORVISIBLE) cursorVisible_ = value != 0;
    if (property == VTERM_PROP_CURSORSHAPE) cursorShape_ = value;
    if (property == VTERM_PROP_ALTSCREEN) altScreen_ = value != 0;
}

void VtermScreen::AddAnswer(const char* bytes, std::size_t length) { answers_.append(bytes, length); }

#endif

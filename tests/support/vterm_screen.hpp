// A terminal emulator (libvterm) fed with terminal output, read back cell by cell: the
// check that what the terminal side sends shows what the emulated screen holds.
#pragma once

#ifdef VELK_HAVE_VTERM

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

struct EmulatedCell {
    char32_t Glyph = U' ';
    // Every character of the cell (a base and its combining marks) as UTF-8; empty for
    // the right half of a wide character. Width: the columns the cell's character takes.
    std::string Text = " ";
    int Width = 1;
    // Colours: a palette index 0-15, or 0x1000000 | RGB for a 24-bit colour, or -1 default.
    int Foreground = -1, Background = -1;
    bool Bold = false, Underline = false, Reverse = false, Blink = false;
};

class VtermScreen {
public:
    VtermScreen(int columns = 80, int rows = 25);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void Feed(std::string_view bytes);
    EmulatedCell Cell(int row, int column);  // 1-based
    std::string RowText(int row);            // UTF-8, trailing blanks kept; a wide character once
    int CursorColumn();                      // 1-based
    int CursorRow();
    bool CursorVisible();
    int CursorShape();  // VTERM_PROP_CURSORSHAPE value: 1 block, 2 underline
    bool AltScreen();
    // What the emulator answered (cursor position reports); taken once.
    std::string TakeAnswers();

    // For the callbacks.
    void SetProperty(int property, int value);
    void AddAnswer(const char* bytes, std::size_t length);

private:
    std::mutex mutex_;
    VTerm* vterm_;
    VTermScreen* screen_;
    bool cursorVisible_ = true;
    int cursorShape_ = 1;
    bool altScreen_ = false;
    std::string answers_;
};

#endif

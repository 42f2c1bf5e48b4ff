// Writing at a screen position, waiting for one key, and the message box of the list window.
#include "shell/screen_output.hpp"

#include <algorithm>
#include <string>

#include "platform/console/console_library.hpp"
#include "platform/text/short_string.hpp"
#include "shell/presentation.hpp"

namespace {
// The program's code for a blinking highlight, and what the screen shows for it.
constexpr std::uint16_t BlinkHighlight = 237;
constexpr std::uint8_t BlinkingBrightWhite = 143;
}  // namespace

void WriteAt(int row, int column, std::uint16_t attribute, std::string_view text) {
    platform::MoveCursor(column, row);
    platform::TextAttr = static_cast<std::uint8_t>(attribute & 0xFF);
    if (attribute == BlinkHighlight) platform::TextAttr = BlinkingBrightWhite;
    platform::WriteText(text.substr(0, std::min<std::size_t>(text.size(), 255)));
}

void WriteHostAt(int row, int column, std::uint8_t attribute, std::string_view text, int columns,
                 platform::HostControls controls) {
    platform::MoveCursor(column, row);
    platform::TextAttr = attribute;
    platform::WriteHostField(text, columns, controls);
}

void WaitKey() {
    if (platform::ReadKey() == 0) platform::ReadKey();
}

void MessageBox(std::string_view message) {
    std::string shown = platform::CutTo(message, 80);
    // A message may name a drive letter from the command line: bell, backspace, line feed
    // and carriage return would act there and write over the frame.
    for (char& c : shown)
        if (c == '\a' || c == '\b' || c == '\n' || c == '\r') c = '?';
    platform::MoveCursor(3, 5);
    platform::WriteText(std::string(60, ' '));
    platform::SetForeground(MapColour(4));
    // Centred on column 20, the middle of the list window; a message too long to centre
    // there starts at the left edge instead of off the screen.
    const int column = std::max(1, 20 - static_cast<int>(shown.size()) / 2);
    platform::MoveCursor(column, 14);
    platform::WriteText(shown);
    platform::MoveCursor(13, 16);
    platform::WriteText("Press any key...");
    WaitKey();
    platform::SetForeground(15);
}

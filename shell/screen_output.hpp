// Writing at a screen position, waiting for a key, and the centred message box.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text/screen_text.hpp"

void WriteAt(int row, int column, std::uint16_t attribute, std::string_view text);
// Host text (UTF-8) as a field of exactly `columns` columns at a screen position: cut
// and padded by columns, never past the field (platform::WriteHostField).
void WriteHostAt(int row, int column, std::uint8_t attribute, std::string_view text, int columns,
                 platform::HostControls controls = platform::HostControls::AsUnknown);
void WaitKey();
void MessageBox(std::string_view message);

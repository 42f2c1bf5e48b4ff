// Writing at a screen position, waiting for a key, and the centred message box.
#pragma once

#include <cstdint>
#include <string_view>

void WriteAt(int row, int column, std::uint16_t attribute, std::string_view text);
void WaitKey();
void MessageBox(std::string_view message);

// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "shell/screen_output.hpp"
void WriteAt(int, int, std::uint16_t, std::string_view) {}
void WaitKey() {}
void MessageBox(std::string_view) {}

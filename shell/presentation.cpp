// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "shell/presentation.hpp"
bool MonoMode = false;
std::uint8_t MapColour(std::uint8_t c) { return MonoMode ? 15 : c; }
std::uint8_t RoleColour(ColourRole) { return 7; }
int VideoModeForRun() { return 3; }

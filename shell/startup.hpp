// Start-up and command line: reads the words and gives the start state its values.
#pragma once

#include <span>
#include <string>

#include "shell/startup_state.hpp"

// A command-line word as the program keeps it: cut to 80 characters, a to z upper-cased.
std::string UpperCase(std::string_view text);

// Start-up up to the hand-off: reads the command line and records the start state.
// Ends the program itself for a bad third word and for the usage screen.
void StartUp(std::span<const std::string> words);

// The program: start-up, then the usage screen or the search run.
void StartProgram(std::span<const std::string> words);

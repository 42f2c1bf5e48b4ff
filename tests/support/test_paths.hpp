// Where the tests find the source tree and the built programs.
#pragma once

#include <string>
#include <string_view>

std::string SourcePath(std::string_view relative);
std::string BinaryPath(std::string_view relative);

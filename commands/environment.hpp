// Looking a variable up in the environment block.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The block's entries separated by single NULs, at most 255 bytes.
std::string GetEnvBlock();
std::string GetEnvVar(std::string_view name);
// The same rules over a given block (for the lookup's tests).
std::string GetEnvBlockFrom(std::span<const char> block);
std::string GetEnvVarFrom(std::span<const char> block, std::string_view name);

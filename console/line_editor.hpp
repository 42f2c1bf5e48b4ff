// The one-line editor of the prompts.
#pragma once

#include <string>
#include <string_view>

std::string EditLine(std::string_view initial, int x, int y, int width, bool& escaped, bool replaceDefault);

// The screen frame, the status panel and the functions panel.
#pragma once

#include <string_view>

// The maker's notice on the notice row: exactly 72 characters.
extern const std::string_view NoticeLine;

void PaintFrame();
void HighlightKeys();

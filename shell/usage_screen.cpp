// The usage screen: syntax, notices and the maker's address in a box.
#include "shell/usage_screen.hpp"

#include "console/cursor.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/text/cp437.hpp"

namespace {

// The box is 27 characters wide and starts in column 25.
constexpr int BoxIndent = 24;
constexpr int BoxInner = 25;

// Indent, corner, line and corner make 24 + 1 + 25 + 1 = 51 characters, as long as a BoxText line,
// so the corners stand exactly over and under the sides.
std::string BoxBorder(char left, char right) {
    return std::string(BoxIndent, ' ') + left + std::string(BoxInner, platform::box::Horizontal) + right;
}

std::string BoxText(std::string_view text) {
    std::string inner(1, ' ');
    inner.append(text);
    // Pads a short text with blanks and cuts a long one, so the right side stays in column 51.
    // After the leading blank, 24 characters of text fit.
    inner.resize(BoxInner, ' ');
    return std::string(BoxIndent, ' ') + platform::box::Vertical + inner + platform::box::Vertical;
}

}  // namespace

// Both ShowUsageScreen and the --help answer print these lines, the latter before the terminal is
// set up, so building them must not need a started console. Only the three UsageLine entries
// differ between deliverables.
std::vector<std::string> UsageScreenLines(const DeliverableTraits& traits) {
    return {
        "                            PX-VELK Version 3.0",
        std::string(traits.UsageLine2),
        std::string(traits.UsageLine3),
        std::string(traits.UsageLine4),
        "",
        "   PX-VELK finds every file that matches a pattern on one or more drives and",
        "   lists the matches for tagging, viewing, and running a command on each.",
        "   It is written and looked after by Morvane Technologies.",
        "",
        "   Copies of this program may be passed on freely, as long as it is passed",
        "   on whole and unchanged, with this notice, and nothing is charged for it",
        "   beyond the cost of the copy.",
        "",
        BoxBorder(platform::box::TopLeft, platform::box::TopRight),
        BoxText("Morvane Technologies"),
        BoxText("14 Quarry Row, Suite 3"),
        BoxText("Eastbrook, NH 03091"),
        BoxBorder(platform::box::BottomLeft, platform::box::BottomRight),
        "",
        "   Reports of faults, questions and suggestions are welcome by post at the",
        "   address above. Everyone who writes in is told of new versions as they",
        "   appear, and receives an answer to each question asked, by post or on a",
        "   disk sent with the next version.",
    };
}

void ShowUsageScreen() {
    platform::ClearWindow();
    for (const std::string& line : UsageScreenLines(Traits())) platform::WriteLine(line);
    // StartUp has already hidden the cursor when it calls this function.
    SetUnderlineCursor();
    // StartUp counts on not getting control back: it would go on to fill Filespec and DriveList
    // and start a search.
    platform::Halt(2);
}

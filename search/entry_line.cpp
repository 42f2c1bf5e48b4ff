// The fixed-column display line of a found file, in the style of a DOS directory listing:
// name (12 columns), size (8, right-aligned), date (8), attributes (5).
#include "search/entry_line.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "platform/text/host_text.hpp"
#include "platform/text/screen_text.hpp"
#include "shell/presentation.hpp"

namespace {

constexpr std::size_t NameColumns = 12;
constexpr std::size_t LineColumns = 38;
constexpr std::size_t AttributeColumns = 5;

std::string RightAligned(std::int64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

void AppendCut(std::string& text, char mark) {
    if (text.size() < AttributeColumns) text += mark;
}

// The rule for a name of printable ASCII, one column a byte (most names; the search
// formats a line for every match).
std::string AsciiDisplayName(std::string_view name) {
    if (name.size() <= NameColumns) return std::string(name);
    std::size_t dot = name.rfind('.');
    if (dot == 0) dot = std::string_view::npos;
    const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extensionMark =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot, 4);
    return std::string(base.substr(0, NameColumns - 1 - extensionMark.size())) + "~" +
           std::string(extensionMark);
}

}  // namespace

std::string DisplayName(std::string_view hostName) {
    if (platform::IsPrintableAscii(hostName)) return AsciiDisplayName(hostName);
    // The name as the screen shows it: clusters composed, anything that could hide or
    // reorder text (and each control character) as "?".
    std::vector<platform::TextCharacter> characters = platform::SplitHostText(hostName);
    const auto join = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i) text += characters[i].Text;
        return text;
    };
    const std::string name = join(0, characters.size());
    if (platform::ColumnsOf(name) <= static_cast<int>(NameColumns)) return name;

    // A dot that is the first character starts no extension (".profile").
    std::size_t dot = characters.size();
    for (std::size_t i = characters.size(); i-- > 1;) {
        if (characters[i].Text == ".") {
            dot = i;
            break;
        }
    }
    // The extension mark: the dot and at most three characters after it.
    const std::string extensionMark = join(dot, std::min(characters.size(), dot + 4));
    const int baseColumns = static_cast<int>(NameColumns) - 1 - platform::ColumnsOf(extensionMark);
    const std::string base = join(0, dot);
    return base.substr(0, platform::BytesFittingColumns(base, baseColumns)) + "~" + extensionMark;
}

std::string FormatDate(std::uint32_t dateTime) {
    const unsigned date = dateTime >> 16;
    const unsigned day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned year = 1980 + ((date >> 9) & 0x7F);

    std::string text;
    if (month < 10) text += ' ';
    text += std::to_string(month) + "/";
    if (day < 10) text += '0';
    text += std::to_string(day) + "/";
    text += std::to_string(year).substr(2, 2);
    return text;
}

std::string FormatAttributes(std::uint8_t attributes) {
    std::string text = (attributes & platform::AttrArchive) != 0 ? "A" : " ";
    if ((attributes & platform::AttrDirectory) != 0) text = "DIR";
    if ((attributes & platform::AttrVolumeLabel) != 0) text = "VOL";
    AppendCut(text, (attributes & platform::AttrSystem) != 0 ? 'S' : ' ');
    AppendCut(text, (attributes & platform::AttrHidden) != 0 ? 'H' : ' ');
    AppendCut(text, (attributes & platform::AttrReadOnly) != 0 ? 'R' : ' ');
    text.resize(AttributeColumns, ' ');
    return text;
}

std::string FormatEntryLine(std::string_view hostName, std::int64_t size, std::uint32_t dateTime,
                            std::uint8_t attributes) {
    // The cells' CP437 bytes: one a column, so the fields after the name keep their
    // columns (the list window shows the name itself over them).
    std::string line = platform::ScreenStandIns(DisplayName(hostName));
    line.resize(NameColumns + 1, ' ');
    line += RightAligned(size, 8);
    line += "  ";
    line += FormatDate(dateTime);
    line += ' ';
    line += FormatAttributes(attributes);
    if (!MonoMode) line.insert(0, 1, ' ');
    if (line.size() > LineColumns) line.resize(LineColumns);
    return line;
}

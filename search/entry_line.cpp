// The fixed-column display line of a found file, in the style of a DOS directory listing:
// name (12 columns), size (8, right-aligned), date (8), attributes (5).
#include "search/entry_line.hpp"

#include <string>

#include "platform/dos/dos_services.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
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

}  // namespace

std::string DisplayName(std::string_view hostName) {
    const std::string name = platform::Utf8ToCp437(hostName, '?', true);
    if (name.size() <= NameColumns) return name;

    // A dot that is the first character starts no extension (".profile").
    std::size_t dot = name.rfind('.');
    if (dot == 0) dot = std::string::npos;
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extensionMark = dot == std::string::npos ? std::string() : name.substr(dot, 4);
    return base.substr(0, NameColumns - 1 - extensionMark.size()) + "~" + extensionMark;
}

std::string DisplayHostName(std::string_view hostName) {
    const int columns = static_cast<int>(NameColumns);
    if (platform::ColumnsOf(hostName) <= columns) return platform::WithStandIns(hostName);

    std::size_t dot = hostName.rfind('.');
    if (dot == 0) dot = std::string_view::npos;
    const std::string_view base = dot == std::string_view::npos ? hostName : hostName.substr(0, dot);
    std::string_view extensionMark;
    if (dot != std::string_view::npos) {
        const std::string_view extension = hostName.substr(dot);
        extensionMark = extension.substr(0, platform::BytesOfCharacters(extension, 4));
    }
    const int baseColumns = columns - 1 - platform::ColumnsOf(extensionMark);
    return platform::WithStandIns(base.substr(0, platform::BytesFittingColumns(base, baseColumns))) + "~" +
           platform::WithStandIns(extensionMark);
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
    std::string line = DisplayName(hostName);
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

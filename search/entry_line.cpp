// The fixed-column display line of a found file, in the style of a DOS directory listing:
// name (12 columns), size (8, right-aligned), date (8), attributes (5).
#include "search/entry_line.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "platform/text/host_text.hpp"
#include "platform/text/screen_text.hpp"
#include "shell/presentation.hpp"

namespace {

constexpr std::size_t NameColumns = 12;
constexpr std::size_t SizeColumns = 8;
constexpr std::size_t DateColumns = 8;
constexpr std::size_t AttributeColumns = 5;

// The rule for a name of printable ASCII, one column a byte (most names; the search
// formats a line for every match): written at out, at most NameColumns bytes; their count.
std::size_t WriteAsciiDisplayName(std::string_view name, char* out) {
    if (name.size() <= NameColumns) {
        std::copy_n(name.data(), name.size(), out);
        return name.size();
    }
    std::size_t dot = name.rfind('.');
    if (dot == 0) dot = std::string_view::npos;
    const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extensionMark =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot, 4);
    const std::size_t baseBytes = std::min(base.size(), NameColumns - 1 - extensionMark.size());
    std::copy_n(base.data(), baseBytes, out);
    out[baseBytes] = '~';
    std::copy_n(extensionMark.data(), extensionMark.size(), out + baseBytes + 1);
    return baseBytes + 1 + extensionMark.size();
}

// The date field, DateColumns bytes: month (a blank before one digit), day and year
// (two digits each).
void WriteDate(std::uint32_t dateTime, char* out) {
    const unsigned date = dateTime >> 16;
    const unsigned day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned year = (1980 + ((date >> 9) & 0x7F)) % 100;
    out[0] = month < 10 ? ' ' : static_cast<char>('0' + month / 10);
    out[1] = static_cast<char>('0' + month % 10);
    out[2] = '/';
    out[3] = static_cast<char>('0' + day / 10);
    out[4] = static_cast<char>('0' + day % 10);
    out[5] = '/';
    out[6] = static_cast<char>('0' + year / 10);
    out[7] = static_cast<char>('0' + year % 10);
}

// The attribute field, AttributeColumns bytes.
void WriteAttributes(std::uint8_t attributes, char* out) {
    std::size_t length = 0;
    const auto put = [&](std::string_view text) {
        const std::size_t count = std::min(text.size(), AttributeColumns - length);
        std::copy_n(text.data(), count, out + length);
        length += count;
    };
    if ((attributes & platform::AttrVolumeLabel) != 0) {
        put("VOL");
    } else if ((attributes & platform::AttrDirectory) != 0) {
        put("DIR");
    } else {
        put((attributes & platform::AttrArchive) != 0 ? "A" : " ");
    }
    put((attributes & platform::AttrSystem) != 0 ? "S" : " ");
    put((attributes & platform::AttrHidden) != 0 ? "H" : " ");
    put((attributes & platform::AttrReadOnly) != 0 ? "R" : " ");
    std::memset(out + length, ' ', AttributeColumns - length);
}

}  // namespace

std::string DisplayName(std::string_view hostName) {
    if (platform::IsPrintableAscii(hostName)) {
        char shown[NameColumns];
        return {shown, WriteAsciiDisplayName(hostName, shown)};
    }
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
    std::string text(DateColumns, ' ');
    WriteDate(dateTime, text.data());
    return text;
}

std::string FormatAttributes(std::uint8_t attributes) {
    std::string text(AttributeColumns, ' ');
    WriteAttributes(attributes, text.data());
    return text;
}

namespace {

// The widest line before it is cut: every field in full.
constexpr std::size_t FullLineBytes = 1 + NameColumns + 1 + 20 + 2 + DateColumns + 1 + AttributeColumns;

// Writes every field but the date (its columns are left as they are) in full: its length;
// dateAt is where the date goes. nameCells: the name's cells, one byte a column.
std::size_t WriteFieldsButDate(char* text, bool mono, std::string_view nameCells, std::int64_t size,
                               std::uint8_t attributes, std::size_t& dateAt) {
    std::size_t at = 0;
    if (!mono) text[at++] = ' ';
    const std::size_t nameBytes = std::min(nameCells.size(), NameColumns + 1);
    std::memcpy(text + at, nameCells.data(), nameBytes);
    if (nameBytes < NameColumns + 1) std::memset(text + at + nameBytes, ' ', NameColumns + 1 - nameBytes);
    at += NameColumns + 1;
    // The size right-aligned in 8 columns; more digits push the fields right.
    char digits[20];
    const std::size_t digitCount =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, size).ptr - digits);
    if (digitCount < SizeColumns) {
        std::memset(text + at, ' ', SizeColumns - digitCount);
        at += SizeColumns - digitCount;
    }
    std::memcpy(text + at, digits, digitCount);
    at += digitCount;
    text[at++] = ' ';
    text[at++] = ' ';
    dateAt = at;
    at += DateColumns;
    text[at++] = ' ';
    WriteAttributes(attributes, text + at);
    return at + AttributeColumns;
}

std::size_t CutToLine(EntryLineBuffer& line, const char* text, std::size_t length) {
    const std::size_t kept = std::min(length, EntryLineColumns);
    std::memcpy(line.data(), text, kept);
    return kept;
}

}  // namespace

std::size_t FormatEntryLine(EntryLineBuffer& line, std::string_view hostName, std::int64_t size,
                            std::uint32_t dateTime, std::uint8_t attributes) {
    char text[FullLineBytes];
    // The cells' CP437 bytes: one a column, so the fields after the name keep their
    // columns (the list window shows the name itself over them).
    char asciiName[NameColumns];
    std::string cells;
    std::string_view nameCells;
    if (platform::IsPrintableAscii(hostName)) {
        nameCells = {asciiName, WriteAsciiDisplayName(hostName, asciiName)};
    } else {
        cells = platform::ScreenStandIns(DisplayName(hostName));
        nameCells = cells;
    }
    std::size_t dateAt = 0;
    const std::size_t length = WriteFieldsButDate(text, MonoMode, nameCells, size, attributes, dateAt);
    WriteDate(dateTime, text + dateAt);
    return CutToLine(line, text, length);
}

std::size_t PrepareEntryLine(EntryLineBuffer& line, bool mono, std::string_view hostName, std::int64_t size,
                             std::uint8_t attributes, std::size_t& dateAt) {
    if (!platform::IsPrintableAscii(hostName)) return 0;
    char asciiName[NameColumns];
    const std::string_view nameCells{asciiName, WriteAsciiDisplayName(hostName, asciiName)};
    char text[FullLineBytes];
    const std::size_t length = WriteFieldsButDate(text, mono, nameCells, size, attributes, dateAt);
    std::memset(text + dateAt, ' ', DateColumns);
    return CutToLine(line, text, length);
}

void CompleteEntryLine(EntryLineBuffer& line, std::size_t length, std::size_t dateAt,
                       std::uint32_t dateTime) {
    if (dateAt >= length) return;  // cut off with the line
    char field[DateColumns];
    WriteDate(dateTime, field);
    std::memcpy(line.data() + dateAt, field, std::min(DateColumns, length - dateAt));
}

std::string FormatEntryLine(std::string_view hostName, std::int64_t size, std::uint32_t dateTime,
                            std::uint8_t attributes) {
    EntryLineBuffer line;
    return {line.data(), FormatEntryLine(line, hostName, size, dateTime, attributes)};
}

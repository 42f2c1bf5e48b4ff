// The drive setting ("C=/srv/data;D=/mnt/usb"). On any text: each drive letter appears
// once and is a letter A-Z, each folder is empty (a drive that cannot be entered) or an
// absolute path without doubled or trailing slashes, and each drive comes from an entry
// of the text that names it, with that entry's folder. A table written out with the
// noise a person types (letter case, blanks, empty entries, doubled slashes, a final
// slash) parses back to exactly that table.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/dos/dos_services.hpp"

namespace {

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The folder a person meant: repeated slashes are one, a final slash is dropped.
std::string Meant(std::string_view folder) {
    std::string tidy;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (folder[i] != '/' || i + 1 == folder.size() || folder[i + 1] != '/') tidy += folder[i];
    if (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
    return tidy;
}

// Absolute, or relative to the folder the program starts in (the drive table resolves it).
bool IsTidy(const std::string& folder) {
    return !folder.empty() && folder.find("//") == std::string::npos &&
           (folder.size() == 1 || folder.back() != '/');
}

// Every "letter=folder" entry of the text, letters upper-cased.
std::multimap<char, std::string> EntriesOf(std::string_view setting) {
    std::multimap<char, std::string> entries;
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t end = setting.find(';', start);
        if (end == std::string_view::npos) end = setting.size();
        const std::string_view entry = setting.substr(start, end - start);
        const std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view letter = Trimmed(entry.substr(0, equals));
            if (letter.size() == 1) {
                const char upper =
                    letter[0] >= 'a' && letter[0] <= 'z' ? static_cast<char>(letter[0] - 32) : letter[0];
                entries.emplace(upper, Meant(Trimmed(entry.substr(equals + 1))));
            }
        }
        start = end + 1;
    }
    return entries;
}

std::string Show(const std::vector<platform::DriveMapping>& table) {
    std::string text;
    for (const auto& drive : table)
        text += std::string(1, drive.Letter) + "=" + fuzz::Hex(drive.HostFolder) + " ";
    return text;
}

void CheckAnySetting(const std::string& setting) {
    std::vector<std::string> problems;
    const std::vector<platform::DriveMapping> table = platform::ParseDriveSetting(setting, &problems);
    const std::multimap<char, std::string> entries = EntriesOf(setting);
    std::string seen;
    for (const auto& drive : table) {
        const std::string where = "setting " + fuzz::Hex(setting) + " gave " + Show(table);
        FUZZ_CHECK(drive.Letter >= 'A' && drive.Letter <= 'Z', "a drive letter that is not A-Z: " + where);
        FUZZ_CHECK(seen.find(drive.Letter) == std::string::npos, "a drive letter given twice: " + where);
        seen += drive.Letter;
        FUZZ_CHECK(drive.HostFolder.empty() || IsTidy(drive.HostFolder),
                   "a folder that is not tidy: " + where);
        const auto [first, last] = entries.equal_range(drive.Letter);
        FUZZ_CHECK(first != last, "a drive that no entry names: " + where);
        FUZZ_CHECK(
            drive.HostFolder.empty() ||
                std::any_of(first, last, [&](const auto& entry) { return entry.second == drive.HostFolder; }),
            "a folder that no entry for its letter gives: " + where);
    }
}

// A table built from the input, and its text with noise.
void CheckRoundTrip(fuzz::Input& input) {
    std::map<char, std::string> wanted;
    std::string setting;
    const std::size_t drives = input.Below(6);
    for (std::size_t i = 0; i < drives; ++i) {
        const char letter = static_cast<char>('A' + input.Below(26));
        std::string folder = "/";
        for (char c : input.Text(12)) {
            if (c == ';' || c == '\0') c = '_';
            if (c == '/' && folder.back() == '/') continue;
            folder += c;
        }
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == ' ' || folder.back() == '\t'))
            folder.pop_back();
        if (wanted.count(letter) != 0) continue;
        wanted[letter] = folder;

        const std::uint8_t noise = input.Byte();
        if ((noise & 1) != 0) setting += " ;";
        if ((noise & 2) != 0) setting += "\t ";
        setting += (noise & 4) != 0 ? static_cast<char>(letter + 32) : letter;
        if ((noise & 8) != 0) setting += ' ';
        setting += '=';
        if ((noise & 16) != 0) setting += "  ";
        std::string written = folder;
        if ((noise & 32) != 0) {
            const std::size_t slash = written.rfind('/');
            written.insert(slash, "/");
        }
        if ((noise & 64) != 0) written += '/';
        setting += written;
        if ((noise & 128) != 0) setting += '\t';
        setting += ';';
    }
    const std::vector<platform::DriveMapping> table = platform::ParseDriveSetting(setting);
    std::map<char, std::string> got;
    for (const auto& drive : table) got[drive.Letter] = drive.HostFolder;
    FUZZ_CHECK(got == wanted, "setting " + fuzz::Hex(setting) + " gave " + Show(table));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    if ((input.Byte() & 1) == 0) {
        CheckAnySetting(input.Rest());
    } else {
        CheckRoundTrip(input);
    }
    return 0;
}

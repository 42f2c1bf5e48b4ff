// The VELK_DRIVES setting: "C=/srv/data;D=/mnt/usb" names every drive and its folder.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/dos/dos_services.hpp"

namespace platform {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "/a//b/" -> "/a/b"; the root stays "/".
std::string TidyFolder(std::string_view folder) {
    std::string tidy;
    for (char c : folder) {
        if (c == '/' && !tidy.empty() && tidy.back() == '/') continue;
        tidy += c;
    }
    while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
    return tidy;
}

void Report(std::vector<std::string>* problems, std::string text) {
    if (problems != nullptr) problems->push_back(std::move(text));
}

}  // namespace

std::vector<DriveMapping> ParseDriveSetting(std::string_view setting, std::vector<std::string>* problems) {
    std::vector<DriveMapping> table;
    while (!setting.empty()) {
        std::size_t end = setting.find(';');
        std::string_view entry = TrimBlanks(setting.substr(0, end));
        setting = end == std::string_view::npos ? std::string_view{} : setting.substr(end + 1);
        if (entry.empty()) continue;

        std::string quoted(1, '"');
        quoted.append(entry).push_back('"');
        std::size_t equals = entry.find('=');
        std::string_view letterText =
            equals == std::string_view::npos ? entry : TrimBlanks(entry.substr(0, equals));
        if (equals == std::string_view::npos || letterText.size() != 1 ||
            std::isalpha(static_cast<unsigned char>(letterText[0])) == 0 || (letterText[0] & 0x80) != 0) {
            Report(problems, "VELK_DRIVES: " + quoted + " is not a drive letter, \"=\" and a folder");
            continue;
        }
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letterText[0])));
        if (std::any_of(table.begin(), table.end(),
                        [&](const DriveMapping& d) { return d.Letter == letter; })) {
            Report(problems, "VELK_DRIVES: " + quoted + " gives drive " + letter + ": a second time");
            continue;
        }
        DriveMapping drive;
        drive.Letter = letter;
        // A relative folder is kept as given: the drive table resolves it against the
        // folder the program starts in.
        drive.HostFolder = TidyFolder(TrimBlanks(entry.substr(equals + 1)));
        table.push_back(std::move(drive));
    }
    std::sort(table.begin(), table.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.Letter < b.Letter; });
    return table;
}

std::vector<std::string> DriveSettingProblems() {
    std::vector<std::string> problems;
    const char* setting = std::getenv("VELK_DRIVES");
    if (setting == nullptr || *setting == '\0') return problems;
    const std::vector<DriveMapping> table = ParseDriveSetting(setting, &problems);
    if (!problems.empty()) return problems;
    // A letter without a folder is a drive that is not ready; with no folder at all there
    // is no drive the program could start on and come back to.
    if (table.empty()) {
        problems.push_back("VELK_DRIVES: \"" + std::string(setting) + "\" names no drive");
    } else if (std::all_of(table.begin(), table.end(),
                           [](const DriveMapping& d) { return d.HostFolder.empty(); })) {
        problems.push_back("VELK_DRIVES: \"" + std::string(setting) + "\" names no folder");
    }
    return problems;
}

}  // namespace platform

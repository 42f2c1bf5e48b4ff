// Matches appended in a folder named by its DOS text.
#include "support/entry_folders.hpp"

#include "search/result_list.hpp"

// Turns a folder's DOS text into its host path and appends a match there, with the drive letter
// and the length of the root part of that path.
std::string HostFolderOf(std::string_view dosFolder, std::string_view hostRoot) {
    std::string host(hostRoot);
    // "C:\" has three characters and gives hostRoot itself; "C:\DOCS" keeps "\DOCS".
    const std::string_view below = dosFolder.size() > 3 ? dosFolder.substr(2) : std::string_view{};
    for (char c : below) host += c == '\\' ? '/' : c;
    return host;
}

void AppendInFolder(std::string_view line, std::string_view dosFolder, std::string_view name,
                    std::int64_t size, std::string_view hostRoot) {
    const std::string host = HostFolderOf(dosFolder, hostRoot);
    const char drive = dosFolder.empty() ? 'C' : dosFolder[0];
    AppendEntry(line, MatchFolder{drive, host, hostRoot.size()}, name, size);
}

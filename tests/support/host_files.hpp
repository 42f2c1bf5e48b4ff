// Test helpers that read the host's files as they are: a file's bytes and a folder's names.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The whole content of a host file (empty when it cannot be read).
inline std::string Contents(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a host folder, sorted.
inline std::vector<std::string> Names(const std::string& hostFolder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(hostFolder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

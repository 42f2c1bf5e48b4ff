// The names of a folder in the host's order.
#include "support/host_order.hpp"

#include <dirent.h>

std::vector<std::string> NamesInHostOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    for (const dirent* entry; listing != nullptr && (entry = ::readdir(listing)) != nullptr;) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    if (listing != nullptr) ::closedir(listing);
    return names;
}

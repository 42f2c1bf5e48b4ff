// The single-thread reference walker of the walk benchmark: every match of PATTERN (a
// case-folded glob) below FOLDER, one path a line, in velk's order: each folder's own
// matches first, then each subfolder with its whole subtree, in the order of the listing.
// What one thread can do at best in that order (see reference_listing.hpp).
//   reference_walk PATTERN FOLDER
#include <string>
#include <vector>

#include "reference_listing.hpp"

namespace {

struct Level {
    reference::Listing Listing;
    std::size_t Next = 0;        // the next subfolder to enter
    std::size_t PathLength = 0;  // of the folder's path in the walk's path
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return reference::Usage(argv[0], "");
    const char* pattern = argv[1];
    reference::RaiseDescriptorLimit();
    std::vector<char> buffer(1 << 16);
    reference::Output out;
    std::string path = argv[2];
    std::vector<Level> levels(1);
    if (!reference::ListFolder(AT_FDCWD, path.c_str(), pattern, buffer, levels.back().Listing)) return 1;
    levels.back().PathLength = path.size();
    int status = 0;
    for (const std::string& match : levels.back().Listing.Matches) out.Line(path, match);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.Next == level.Listing.Subfolders.size()) {
            ::close(level.Listing.Fd);
            levels.pop_back();
            if (!levels.empty()) path.resize(levels.back().PathLength);
            continue;
        }
        const std::string& name = level.Listing.Subfolders[level.Next++];
        Level inner;
        if (!reference::ListFolder(level.Listing.Fd, name.c_str(), pattern, buffer, inner.Listing)) {
            status = 1;  // as find: a folder that cannot be read is reported by the exit code
            continue;
        }
        path += '/';
        path += name;
        inner.PathLength = path.size();
        for (const std::string& match : inner.Listing.Matches) out.Line(path, match);
        levels.push_back(std::move(inner));
    }
    return status;
}

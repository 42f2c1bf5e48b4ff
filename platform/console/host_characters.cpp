// The table of host characters the screen cells refer to, and the rules that keep the
// two halves of a wide character together.
#include "platform/console/host_characters.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/utf8.hpp"

namespace platform {

namespace {

struct Registered {
    std::string Text;
    int Columns = 1;
    bool Plain = true;
    int Reach = 1;
};

// Clusters are kept for the whole run: a cell, a saved screen or the picture a terminal
// shows may refer to any of them. The bound keeps a hostile file from growing it
// without end; past it new clusters show as their stand-ins.
constexpr std::size_t MostCharacters = 1 << 18;
constexpr char32_t FirstWide = 0x1100;

// Written on the main thread only (the screen's).
std::vector<Registered>& Table() {
    static std::vector<Registered> table(1);  // entry 0: no character
    return table;
}
std::unordered_map<std::string, HostCharacter>& Index() {
    static std::unordered_map<std::string, HostCharacter> index;
    return index;
}

// Valid UTF-8 without a control character; the number of code points, 0 when not.
// reach: two columns for each code point a terminal could show on its own.
std::size_t CodePointsOf(std::string_view cluster, char32_t& first, int& reach) {
    std::size_t position = 0;
    std::size_t count = 0;
    reach = 0;
    while (position < cluster.size()) {
        const std::optional<char32_t> c = DecodeUtf8(cluster, position);
        if (!c || *c < 0x20 || (*c >= 0x7F && *c < 0xA0)) return 0;
        if (count++ == 0) first = *c;
        const bool joins = *c == 0x200D || (*c >= 0xFE00 && *c <= 0xFE0F);
        if (!joins) reach += 2;
    }
    return count;
}

}  // namespace

HostCharacter RegisterHostCharacter(std::string_view cluster, int columns) {
    if (cluster.empty() || cluster.size() > MaxClusterBytes || (columns != 1 && columns != 2))
        return NoHostCharacter;
    const std::string key(cluster);
    auto& index = Index();
    if (const auto found = index.find(key); found != index.end()) {
        if (Table()[found->second].Columns == columns) return found->second;
        return NoHostCharacter;
    }
    char32_t first = 0;
    int reach = 0;
    const std::size_t codePoints = CodePointsOf(cluster, first, reach);
    auto& table = Table();
    if (codePoints == 0 || table.size() >= MostCharacters) return NoHostCharacter;
    const auto character = static_cast<HostCharacter>(table.size());
    const bool plain = codePoints == 1 && columns == 1 && first < FirstWide;
    // Not bounded below the count: a terminal that knows none of a cluster's marks gives
    // each of them a column (a cluster of MaxClusterBytes has at most 16 code points).
    reach = plain ? 1 : std::max(reach, columns);
    table.push_back({key, columns, plain, reach});
    index.emplace(key, character);
    return character;
}

HostCharacterFacts FactsOf(HostCharacter character) {
    const auto& table = Table();
    if (character == WideRightHalf || character >= table.size()) return {};
    const Registered& registered = table[character];
    return {registered.Text, registered.Columns, registered.Plain, registered.Reach};
}

// A character that is not in the table (none, the right half of a wide one) has the facts
// of an empty plain cell.
std::string_view HostCharacterText(HostCharacter character) { return FactsOf(character).Text; }
int HostCharacterColumns(HostCharacter character) { return FactsOf(character).Columns; }
bool HostCharacterIsPlain(HostCharacter character) { return FactsOf(character).Plain; }
int HostCharacterReach(HostCharacter character) { return FactsOf(character).Reach; }

const HostPlane& NoHostCharacters() {
    static const HostPlane none{};
    return none;
}

void ClearHostCharacters(HostPlane& plane, int fromColumn, int toColumn, int row) {
    if (fromColumn > toColumn) return;
    for (int column = fromColumn; column <= toColumn; ++column)
        plane[CellIndex(column, row)] = NoHostCharacter;
    RepairWideCharacters(plane, row);
}

void RepairWideCharacters(HostPlane& plane, int row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
        HostCharacter& cell = plane[CellIndex(column, row)];
        if (cell == WideRightHalf) {
            const HostCharacter left = column > 1 ? plane[CellIndex(column - 1, row)] : NoHostCharacter;
            if (left == NoHostCharacter || left == WideRightHalf || HostCharacterColumns(left) != 2)
                cell = NoHostCharacter;
        } else if (cell != NoHostCharacter && HostCharacterColumns(cell) == 2) {
            if (column == ScreenColumns || plane[CellIndex(column + 1, row)] != WideRightHalf)
                cell = NoHostCharacter;
        }
    }
}

}  // namespace platform

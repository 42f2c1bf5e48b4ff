// Looking the tagged files up again after a command: gone ones leave the list, the
// lines of the others are rebuilt from the files as they now are.
#include "commands/tag_refresh.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser/frame.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"

namespace {

// The size the line shows: the decimal number after the name field (one leading blank
// in colour, none in monochrome, then 12 name columns and a separator).
std::int64_t SizeFromLine(std::string_view line) {
    std::size_t index = MonoMode ? 13 : 14;
    while (index < line.size() && line[index] == ' ') ++index;
    std::int64_t size = 0;
    while (index < line.size() && line[index] >= '0' && line[index] <= '9') {
        size = size * 10 + (line[index] - '0');
        ++index;
    }
    return size;
}

void RemoveGoneEntry(FileEntry* entry) {
    // UnlinkEntry keeps the record's own links, so the walk goes on through its Next;
    // it lowers FileCount, TagCount (the entry is tagged) and TotalBytes.
    UnlinkEntry(entry, SizeFromLine(entry->Line));
    if (FileCount == 0) {
        WriteAt(layout::NoticeRow, layout::NoticeColumn, RoleColour(ColourRole::NoticeLine), NoticeLine);
        MessageBox("All files removed!");
        platform::Halt(0);
    }
}

}  // namespace

void RefreshTagList() {
    for (FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next) {
        if (!IsTagged(entry)) continue;
        platform::FindRecord found;
        const int result = platform::FindFirstHost(EntryHostPath(entry), platform::AttrAll, found);
        // Only a file that is not there leaves the list: a lookup that failed for another
        // reason (no permission, too many open files, a disk error) says nothing about
        // the file, which keeps its place and its line.
        if (result == platform::DosFileNotFound || result == platform::DosPathNotFound) {
            RemoveGoneEntry(entry);
            continue;
        }
        if (result != platform::DosOk) continue;
        // TotalBytes keeps the size the search counted, even when the file grew.
        entry->Line = FormatEntryLine(found.Name(), found.Size(), found.Time(), found.Attr());
    }
}

// A small result list for the browser's tests, built on the program heap as the search
// builds it, and the checks of the list window against it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "browser/list_window.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "support/entry_folders.hpp"
#include "support/in_process.hpp"

// count entries named FILE00.TXT, FILE01.TXT, ... (or the names given), each in its own
// directory C:\DIR00, C:\DIR01, ...; the lines follow MonoMode, which must be set first.
class TestList {
public:
    explicit TestList(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(NameOf(i));
        }
        Build(names);
    }
    explicit TestList(const std::vector<std::string>& names) { Build(names); }
    // count entries in the DOS folders given, one each.
    TestList(int count, const std::vector<std::string>& folders) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(NameOf(i));
        Build(names, folders);
    }
    ~TestList() {
        FirstEntry = nullptr;
        LastEntry = nullptr;
        CurrentEntry = nullptr;
        FileCount = 0;
        TagCount = 0;
        TotalBytes = 0;
        Sorted = false;
        CursorRow = 1;
        DirLineDirty = false;
    }
    TestList(const TestList&) = delete;
    TestList& operator=(const TestList&) = delete;

    static std::string NameOf(int i) {
        std::string digits = std::to_string(i);
        if (digits.size() < 2) digits.insert(0, "0");
        return "FILE" + digits + ".TXT";
    }
    static std::string LineFor(const std::string& name, std::int64_t size) {
        std::string field = name;
        field.resize(12, ' ');
        std::string sizeText = std::to_string(size);
        if (sizeText.size() < 8) sizeText.insert(0, 8 - sizeText.size(), ' ');
        std::string line = field + " " + sizeText + "  " + " 3/17/88" + " " + "A    ";
        return MonoMode ? line.substr(0, 38) : (" " + line).substr(0, 38);
    }

    // The entry at position i of the list as built (not as sorted).
    FileEntry* At(int i) const { return entries_[static_cast<std::size_t>(i)]; }
    int Size() const { return static_cast<int>(entries_.size()); }
    int IndexOf(const FileEntry* entry) const {
        for (int i = 0; i < Size(); ++i) {
            if (At(i) == entry) return i;
        }
        return -1;
    }

private:
    void Build(const std::vector<std::string>& names, const std::vector<std::string>& folders = {}) {
        FileCount = 0;
        TagCount = 0;
        TotalBytes = 0;
        OutOfMemory = false;
        Sorted = false;
        CreateResultList();
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string digits = std::to_string(i);
            if (digits.size() < 2) digits.insert(0, "0");
            const std::string folder = i < folders.size() ? folders[i] : "C:\\DIR" + digits;
            AppendInFolder(LineFor(names[i], 100 + static_cast<std::int64_t>(i)), folder, names[i], 100);
        }
        CloseResultList();
        for (FileEntry* e = FirstEntry; e != nullptr; e = e->Next) {
            entries_.push_back(e);
        }
        CurrentEntry = FirstEntry;
    }

    std::vector<FileEntry*> entries_;
};

// What a window row shows for an entry, and in which attribute.
inline std::string ExpectedRowText(const FileEntry* entry) {
    std::string text = MonoMode ? std::string(1, IsTagged(entry) ? '*' : ' ') : std::string();
    text += entry->Line.Str();
    return text.substr(0, 38);
}
inline std::uint8_t ExpectedAttr(const FileEntry* entry, bool bar) {
    if (MonoMode) return bar ? 120 : 15;
    if (bar) return IsTagged(entry) ? 64 : 31;
    return IsTagged(entry) ? 4 : 15;
}

// One row of the window as seen: its text and its attribute (-1 when the cells differ).
struct WindowRowView {
    std::string Text;
    int Attr;
    bool operator==(const WindowRowView&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const WindowRowView& row) {
    return out << "[" << row.Text << "] attr " << row.Attr;
}

inline std::vector<WindowRowView> SeenWindow(const platform::ScreenImage& screen) {
    std::vector<WindowRowView> rows;
    for (int r = 1; r <= 14; ++r) {
        int attr = AttrAt(screen, r + 8, 2);
        if (!AttrsAre(screen, r + 8, 2, 38, static_cast<std::uint8_t>(attr))) attr = -1;
        rows.push_back({TextAt(screen, r + 8, 2, 38), attr});
    }
    return rows;
}

// The window expected when it shows the entries of `shown` (list positions; -1 for a
// blank row, whose attribute is blankAttr, or not checked when blankAttr is -1) with
// the bar on barRow.
inline std::vector<WindowRowView> ExpectedWindow(const TestList& list, const std::vector<int>& shown,
                                                 int barRow, int blankAttr = 15) {
    std::vector<WindowRowView> rows;
    for (int r = 1; r <= 14; ++r) {
        int index = r <= static_cast<int>(shown.size()) ? shown[static_cast<std::size_t>(r - 1)] : -1;
        if (index < 0) {
            rows.push_back({std::string(38, ' '), blankAttr});
        } else {
            const FileEntry* entry = list.At(index);
            rows.push_back({ExpectedRowText(entry), ExpectedAttr(entry, r == barRow)});
        }
    }
    return rows;
}

// Blank rows are compared by text only when their attribute is not checked.
inline void ExpectWindow(const platform::ScreenImage& screen, const TestList& list,
                         const std::vector<int>& shown, int barRow, int blankAttr = 15) {
    std::vector<WindowRowView> seen = SeenWindow(screen);
    std::vector<WindowRowView> expected = ExpectedWindow(list, shown, barRow, blankAttr);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (expected[i].Attr == -1 && expected[i].Text == std::string(38, ' ')) seen[i].Attr = -1;
    }
    EXPECT_EQ(seen, expected) << Dump(screen);
}

// Positions first, first+1, ... count of them.
inline std::vector<int> Span(int first, int count) {
    std::vector<int> shown;
    for (int i = 0; i < count; ++i) shown.push_back(first + i);
    return shown;
}

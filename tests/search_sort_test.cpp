// The bucket sort of the result list: order, relinking of both chains, the unstable
// order of equal lines, and the second request that does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "browser/list_window.hpp"
#include "platform/text/host_text.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "search/sort.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace {

// A display line in the fixed columns of the list, for the presentation in force.
std::string Line(const std::string& name, long size = 512, const std::string& date = " 3/17/88",
                 const std::string& attr = "A    ") {
    std::string field = name;
    field.resize(12, ' ');
    std::string sizeText = std::to_string(size);
    sizeText.insert(0, sizeText.size() < 8 ? 8 - sizeText.size() : 0, ' ');
    std::string line = field + " " + sizeText + "  " + date + " " + attr;
    return MonoMode ? line : " " + line;
}

// A list of records owned by the test, linked in the given order; each record's label
// ("C:\\" and its index) says where it stood before the sort.
class SortedList {
public:
    explicit SortedList(const std::vector<std::string>& lines) {
        FileEntry* previous = nullptr;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            records_.push_back(std::make_unique<FileEntry>());
            FileEntry* record = records_.back().get();
            record->Line = lines[i];
            record->Prev = previous;
            record->Next = nullptr;
            if (previous != nullptr) {
                previous->Next = record;
            } else {
                FirstEntry = record;
            }
            previous = record;
        }
        FileCount = static_cast<int>(lines.size());
        TagCount = 0;
        Sorted = false;
        CurrentEntry = FirstEntry;
    }

    // The label of each record along Next, checking that Prev leads back the same way.
    std::vector<std::string> Order() const {
        std::vector<std::string> forward;
        FileEntry* last = nullptr;
        for (FileEntry* e = FirstEntry; e != nullptr; e = e->Next) {
            EXPECT_EQ(e->Prev, last) << "Prev of " << Label(e);
            forward.push_back(Label(e));
            last = e;
        }
        std::vector<std::string> backward;
        for (FileEntry* e = last; e != nullptr; e = e->Prev) {
            backward.insert(backward.begin(), Label(e));
        }
        EXPECT_EQ(backward, forward) << "the Prev chain is not the Next chain reversed";
        return forward;
    }

    FileEntry* At(std::size_t i) { return records_[i].get(); }

    std::string Label(const FileEntry* e) const {
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (records_[i].get() == e) return "C:\\" + std::to_string(i);
        }
        return "?";
    }

private:
    std::vector<std::unique_ptr<FileEntry>> records_;
};

std::vector<std::string> Dirs(std::initializer_list<int> indexes) {
    std::vector<std::string> dirs;
    for (int i : indexes) {
        dirs.push_back("C:\\" + std::to_string(i));
    }
    return dirs;
}

struct SortCase {
    const char* Title;
    bool Mono;
    std::vector<std::string> Names;  // with sizes and dates where the case needs them
    std::vector<std::string> (*Lines)(const std::vector<std::string>&);
    std::vector<std::string> Expected;  // labels of the records in sorted order
};

// Printed by its title in test listings, not as raw bytes.
void PrintTo(const SortCase& c, std::ostream* out) { *out << c.Title; }

std::vector<std::string> NamesOnly(const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (const auto& n : names) {
        lines.push_back(Line(n));
    }
    return lines;
}

// Same name in several directories: "0" size 100, "1" size 20, "2" size 100 with a
// later month, "3" equal to "0".
std::vector<std::string> SameNameLines(const std::vector<std::string>& names) {
    return {Line(names[0], 100, " 3/17/88"), Line(names[0], 20, " 3/17/88"), Line(names[0], 100, " 4/01/87"),
            Line(names[0], 100, " 3/17/88")};
}

class SortListOrder : public testing::TestWithParam<SortCase> {
protected:
    void TearDown() override { ResetProgramGlobals(); }
};

TEST_P(SortListOrder, ChainsTheRecordsByLine) {
    const SortCase& c = GetParam();
    MonoMode = c.Mono;
    std::vector<std::string> lines = c.Lines(c.Names);
    SortedList list(lines);
    FileEntry* current = CurrentEntry;

    SortList();

    EXPECT_EQ(list.Order(), c.Expected);
    EXPECT_TRUE(Sorted);
    EXPECT_EQ(CurrentEntry, current);
    EXPECT_EQ(FileCount, static_cast<int>(lines.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortListOrder,
    testing::Values(
        SortCase{"OneRecord", false, {"ONLY.TXT"}, NamesOnly, Dirs({0})},
        SortCase{"AlreadySorted",
                 false,
                 {"ALPHA", "BETA.EXE", "BETAX", "GAMMA.COM"},
                 NamesOnly,
                 Dirs({0, 1, 2, 3})},
        SortCase{"ReverseOrder",
                 false,
                 {"ZED.TXT", "YAK.TXT", "BB.TXT", "BA.TXT", "AA.TXT"},
                 NamesOnly,
                 Dirs({4, 3, 2, 1, 0})},
        SortCase{"DigitsBeforeLettersHighCodeLast",
                 false,
                 {"\x80"
                  "BC.TXT",
                  "ZULU.TXT", "1ST.TXT", "ABC.TXT",
                  "\xE1"
                  "ETA.TXT",
                  "9.BAT"},
                 NamesOnly,
                 Dirs({2, 5, 3, 1, 0, 4})},
        SortCase{
            "NameBeforeLongerNameAndExtension", false, {"AB.TXT", "ABC", "AB"}, NamesOnly, Dirs({2, 0, 1})},
        SortCase{"SameNameBySizeThenDateTextEqualLinesSwap",
                 false,
                 {"DUP.TXT"},
                 SameNameLines,
                 Dirs({1, 3, 0, 2})},
        // In monochrome the key is the first character of the line; a key taken one
        // character further would put BA before AZ.
        SortCase{
            "MonochromeKey", true, {"BA.TXT", "AZ.TXT", "CA.TXT", "AA.TXT"}, NamesOnly, Dirs({3, 1, 0, 2})},
        SortCase{
            "ColourKey", false, {"BA.TXT", "AZ.TXT", "CA.TXT", "AA.TXT"}, NamesOnly, Dirs({3, 1, 0, 2})}),
    [](const testing::TestParamInfo<SortCase>& info) { return std::string(info.param.Title); });

TEST(SortList, OneRecordKeepsNullLinks) {
    SortedList list({Line("ONLY.TXT")});
    SortList();
    EXPECT_EQ(FirstEntry, list.At(0));
    EXPECT_EQ(list.At(0)->Prev, nullptr);
    EXPECT_EQ(list.At(0)->Next, nullptr);
    EXPECT_TRUE(Sorted);
}

TEST(SortList, KeepsTagsAndCounters) {
    SortedList list({Line("B"), Line("A"), Line("C")});
    SetTag(list.At(0), true);
    TagCount = 1;
    SortList();
    EXPECT_EQ(FirstEntry, list.At(1));
    EXPECT_TRUE(IsTagged(list.At(0)));
    EXPECT_FALSE(IsTagged(list.At(1)));
    EXPECT_EQ(TagCount, 1);
    EXPECT_EQ(FileCount, 3);
}

TEST(SortList, SecondRequestTouchesNothing) {
    SortedList list({Line("B"), Line("A"), Line("C")});
    SortList();
    ASSERT_EQ(list.Order(), Dirs({1, 0, 2}));

    // Put the records out of order by hand: a second sort must leave them so.
    FileEntry* a = list.At(1);
    FileEntry* b = list.At(0);
    FileEntry* c = list.At(2);
    FirstEntry = c;
    c->Prev = nullptr;
    c->Next = a;
    a->Prev = c;
    a->Next = b;
    b->Prev = a;
    b->Next = nullptr;
    SortList();
    EXPECT_EQ(list.Order(), Dirs({2, 1, 0}));
    EXPECT_TRUE(Sorted);
}

// The order of the bucket sort as it was first built, by insertion into 255 buckets:
// the oracle the merge sort is held to.
std::vector<const FileEntry*> InsertionOrder(const std::vector<std::string>& lines,
                                             const std::vector<const FileEntry*>& records) {
    std::vector<std::vector<std::size_t>> buckets(256);
    const std::size_t position = MonoMode ? 0 : 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const unsigned key = position < lines[i].size() ? static_cast<unsigned char>(lines[i][position]) : 0;
        std::vector<std::size_t>& bucket = buckets[key];
        std::size_t at = 0;
        while (at < bucket.size() && lines[bucket[at]] < lines[i]) ++at;
        bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(at), i);
    }
    std::vector<const FileEntry*> order;
    for (const auto& bucket : buckets) {
        for (std::size_t i : bucket) order.push_back(records[i]);
    }
    return order;
}

// Random lists of every size up to a few thousand, with names drawn from a small set (so
// many lines are equal and many names share a first character), sizes and dates from a
// few values, and now and then a line with bytes above 127, a short line or an empty one.
TEST(SortList, GivesTheOrderOfTheInsertionOnRandomLists) {
    std::mt19937 random(23);
    const std::vector<std::string> names = {
        "A",          "AA",   "AB.TXT", "A.B", "IMG_0001.JPG", "IMG_0002.JPG", "IMG_0010.JPG",
        "README.TXT", "READ", "Z",      "1ST", "\x80X",        "\xE1TA",       "a.txt",
        "~1"};
    const std::vector<std::string> dates = {" 3/17/88", "12/01/87", " 3/17/89"};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        MonoMode = round % 2 == 1;
        const std::size_t count = round < 300 ? random() % 40 + 1 : random() % 3000 + 1;
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            const int kind = static_cast<int>(random() % 100);
            if (kind == 0) {
                lines.emplace_back();
            } else if (kind == 1) {
                lines.push_back(MonoMode ? "I" : " I");
            } else {
                const std::string& name = names[random() % (kind < 60 ? 4 : names.size())];
                lines.push_back(
                    Line(name, static_cast<long>(random() % 3 * 100), dates[random() % dates.size()]));
            }
        }
        // Both ways of sorting: by the index, and in place as when there is no memory for it.
        for (void (*sort)() : {SortList, SortListInPlace}) {
            SortedList list(lines);
            std::vector<const FileEntry*> records;
            for (std::size_t i = 0; i < count; ++i) records.push_back(list.At(i));
            const std::vector<const FileEntry*> expected = InsertionOrder(lines, records);

            sort();

            std::vector<const FileEntry*> seen;
            const FileEntry* previous = nullptr;
            for (const FileEntry* e = FirstEntry; e != nullptr; e = e->Next) {
                ASSERT_EQ(e->Prev, previous);
                seen.push_back(e);
                previous = e;
            }
            ASSERT_EQ(seen, expected) << (sort == SortList ? "by the index" : "in place");
            EXPECT_EQ(LastEntry, previous) << "the last record is known for End";
            ResetProgramGlobals();
        }
    }
}

// Names beyond CP437 (Cyrillic, CJK, a control character, bytes that are not UTF-8) come
// after every name of CP437 text and follow each other as the text layer orders them
// (code points after case folding, then line, then bytes; equal ones the later first);
// the names of CP437 text ("naïve café" among them) keep the insertion's order. Random
// lists of such names, each as the search makes it, sorted both ways.
TEST(SortList, NamesBeyondCp437FollowTheTextLayersOrderAfterTheRest) {
    const std::vector<std::string> names = {
        "README.TXT",
        "readme.txt",
        "Z.TXT",
        "na\xC3\xAFve caf\xC3\xA9.txt",
        "\xC3\x9C"
        "berweisung.txt",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",  // Привет.txt
        "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.TXT",  // привет.TXT
        "\xE6\x97\xA5\xE6\x9C\xAC.txt",                          // 日本.txt
        "a\x7F.txt",
        "\xFF.txt",
        "\xFE.txt",
        "\xCE\xA3.txt"};  // a DEL, bytes, Σ.txt
    std::mt19937 random(8);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        for (void (*sort)() : {SortList, SortListInPlace}) {
            ResetProgramGlobals();
            MonoMode = round % 2 == 1;
            HeadlessConsole console;
            std::vector<std::string> chosen;
            CreateResultList();
            const std::size_t count = random() % 60 + 1;
            for (std::size_t i = 0; i < count; ++i) {
                chosen.push_back(names[random() % names.size()]);
                const std::int64_t size = static_cast<std::int64_t>(random() % 2);
                AppendEntry(FormatEntryLine(chosen.back(), size, 0x10710000u, 0x20), {'C', "/d/SUB", 2},
                            chosen.back(), size);
            }
            CloseResultList();
            std::vector<const FileEntry*> records;
            std::vector<std::string> lines;
            for (const FileEntry* e = FirstEntry; e != nullptr; e = e->Next) {
                records.push_back(e);
                lines.push_back(e->Line.Str());
            }
            // The oracle: the insertion for CP437 text, then the rest by the text layer.
            std::vector<std::string> plainLines;
            std::vector<const FileEntry*> plain, beyond;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (platform::IsCp437Text(chosen[i])) {
                    plain.push_back(records[i]);
                    plainLines.push_back(lines[i]);
                } else {
                    beyond.insert(beyond.begin(), records[i]);  // later ones first among equals
                }
            }
            std::vector<const FileEntry*> expected = InsertionOrder(plainLines, plain);
            std::stable_sort(beyond.begin(), beyond.end(), [](const FileEntry* a, const FileEntry* b) {
                return platform::CompareForSort(EntryFileName(a), a->Line.View(), EntryFileName(b),
                                                b->Line.View()) < 0;
            });
            expected.insert(expected.end(), beyond.begin(), beyond.end());

            sort();

            std::vector<const FileEntry*> seen;
            for (const FileEntry* e = FirstEntry; e != nullptr; e = e->Next) seen.push_back(e);
            ASSERT_EQ(seen, expected) << (sort == SortList ? "by the index" : "in place");
        }
    }
    ResetProgramGlobals();
}

}  // namespace

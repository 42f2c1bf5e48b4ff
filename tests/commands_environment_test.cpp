// The environment lookup over synthetic environment blocks.
#include <gtest/gtest.h>

#include <string>

#include "commands/environment.hpp"

namespace {

// A block as DOS lays it out: entries each ended by NUL, the list by a second NUL.
std::string Block(std::initializer_list<std::string> entries) {
    // An empty list yields a single NUL, since only the closing one is added; {"A=1", "B=2"}
    // yields 3 + 1 + 3 + 1 + 1 = 9 bytes.
    std::string block;
    for (const auto& entry : entries) {
        block += entry;
        block += '\0';
    }
    block += '\0';
    return block;
}

// The span takes its length from the string, so the NULs between entries don't cut the block
// short. It only borrows the bytes.
std::string Lookup(const std::string& block, std::string_view name) {
    return GetEnvVarFrom(std::span<const char>(block.data(), block.size()), name);
}

struct LookupCase {
    const char* what;
    // A std::string, because a plain C string would end at the first entry's NUL.
    std::string block;
    const char* name;
    std::string expected;
};

TEST(GetEnvVar, FollowsTheLookupRules) {
    const std::string longValue(300, 'x');
    // 5 + 260 = 265 bytes and a NUL, so the entry after it starts at offset 266, past the 255-byte
    // limit.
    const std::string filler = "FILL=" + std::string(260, 'f');
    // Expected values follow the first occurrence of the name, wherever it stands: in
    // "NOTE=COMSPEC is a=b" the next "=" after it is the one before "b".
    const LookupCase cases[] = {
        {"COMSPEC first", Block({"COMSPEC=/bin/sh", "PATH=/bin"}), "COMSPEC", "/bin/sh"},
        {"trailing blanks go, leading blanks stay", Block({"COMSPEC=  /bin/sh   ", "X=1"}), "COMSPEC",
         "  /bin/sh"},
        {"a value of blanks is empty", Block({"COMSPEC=    ", "X=1"}), "COMSPEC", ""},
        {"the last entry", Block({"PATH=/bin", "COMSPEC=/bin/dash"}), "COMSPEC", "/bin/dash"},
        {"a longer name that contains the name wins", Block({"MYCOMSPEC=/opt/a", "COMSPEC=/bin/sh"}),
         "COMSPEC", "/opt/a"},
        {"an occurrence in a value with no = after it", Block({"NOTE=see COMSPEC", "COMSPEC=/bin/sh"}),
         "COMSPEC", "COMSPEC"},
        {"an occurrence in a value takes the next = of its entry",
         Block({"NOTE=COMSPEC is a=b", "COMSPEC=/bin/sh"}), "COMSPEC", "b"},
        {"lower case does not match", Block({"COMSPEC=/bin/sh"}), "comspec", ""},
        {"missing", Block({"PATH=/bin"}), "COMSPEC", ""},
        {"a value cut at the 255th byte of the block", Block({"COMSPEC=" + longValue}), "COMSPEC",
         std::string(255 - 8, 'x')},
        {"a variable wholly past 255 bytes is not found", Block({filler, "COMSPEC=/bin/sh"}), "COMSPEC", ""},
        {"empty block", Block({}), "COMSPEC", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Lookup(c.block, c.name), c.expected) << c.what;
}

TEST(GetEnvBlock, CopiesEntriesWithoutTheClosingNuls) {
    const std::string block = Block({"A=1", "B=2"});
    // The explicit length 7 keeps the NUL inside the literal; without it the expected text would
    // end at "A=1".
    EXPECT_EQ(GetEnvBlockFrom(std::span<const char>(block.data(), block.size())), std::string("A=1\0B=2", 7));

    // 400 bytes in one entry, so the limit and not a NUL ends the copy.
    const std::string big = Block({std::string(400, 'v')});
    EXPECT_EQ(GetEnvBlockFrom(std::span<const char>(big.data(), big.size())).size(), 255u);

    // A block that lacks its double NUL ends at its own end.
    const std::string unterminated = "A=1";
    // size() leaves out the string's own terminator, so the span holds three bytes and no NUL.
    EXPECT_EQ(GetEnvBlockFrom(std::span<const char>(unterminated.data(), unterminated.size())), "A=1");
}

}  // namespace

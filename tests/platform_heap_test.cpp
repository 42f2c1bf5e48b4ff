// The heap arena: allocation and release with merging, mark and release to mark, the
// free count, and the heap-error hook's three answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/heap.hpp"
#include "platform/console/runtime.hpp"

using namespace platform;

namespace {

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeapReset();
        ErrorAddr = nullptr;
    }
    void TearDown() override { HeapReset(); }
};

std::uintptr_t Address(void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

TEST_F(HeapTest, BlocksAreAlignedDistinctAndCountedInEightByteSteps) {
    EXPECT_EQ(HeapFreeBytes(), 384000);
    void* a = HeapAllocate(1);
    void* b = HeapAllocate(13);
    void* c = HeapAllocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    for (void* p : {a, b, c}) EXPECT_EQ(Address(p) % 8, 0u);
    EXPECT_EQ(Address(b) - Address(a), 8u);
    EXPECT_EQ(Address(c) - Address(b), 16u);
    EXPECT_EQ(HeapFreeBytes(), 384000 - 8 - 16 - 8);
    std::memset(b, 0xAB, 13);  // the block is usable memory

    HeapRelease(b, 13);
    EXPECT_EQ(HeapFreeBytes(), 384000 - 16);
    HeapRelease(a, 1);
    HeapRelease(c, 0);
    EXPECT_EQ(HeapFreeBytes(), 384000);
    EXPECT_EQ(HeapAllocate(8), a) << "everything released: allocation starts at the bottom again";
}

TEST_F(HeapTest, ReleasedNeighboursMergeIntoOneBlock) {
    void* a = HeapAllocate(24);
    void* b = HeapAllocate(40);
    void* c = HeapAllocate(16);
    void* guard = HeapAllocate(8);
    HeapRelease(a, 24);
    HeapRelease(c, 16);
    HeapRelease(b, 40);  // joins a and c
    const std::int32_t freeAfterMerge = HeapFreeBytes();
    HeapRelease(b, 40);  // released twice: nothing changes
    HeapRelease(c, 16);
    EXPECT_EQ(HeapFreeBytes(), freeAfterMerge);
    EXPECT_EQ(HeapAllocate(80), a) << "the merged hole holds a block as big as all three";
    EXPECT_EQ(HeapFreeBytes(), 384000 - 80 - 8);
    (void)guard;
}

TEST_F(HeapTest, ReleaseToMarkDropsEverythingAllocatedAfterIt) {
    void* kept = HeapAllocate(100);
    void* hole = HeapAllocate(64);
    void* guard = HeapAllocate(8);
    HeapRelease(hole, 64);  // a free block below the mark stays free
    void* below = HeapAllocate(200);
    const std::int32_t freeAtMark = HeapFreeBytes();
    const HeapMarker mark = HeapMark();
    std::vector<void*> lines;
    for (int i = 0; i < 50; ++i) lines.push_back(HeapAllocate(90));
    HeapRelease(lines[10], 90);
    EXPECT_LT(HeapFreeBytes(), freeAtMark);

    HeapReleaseToMark(mark);
    EXPECT_EQ(HeapFreeBytes(), freeAtMark);
    EXPECT_EQ(HeapAllocate(90), lines[0]) << "the first block after the mark is handed out again";
    EXPECT_EQ(HeapAllocate(64), hole);

    HeapReleaseAll();
    EXPECT_EQ(HeapFreeBytes(), 384000);
    (void)kept;
    (void)guard;
    (void)below;
}

// What is allocated after a mark goes with it, even where a hole below the mark would
// have held it, and blocks released after the mark never pull the top below it.
TEST_F(HeapTest, ReleaseToMarkTakesBackBlocksThatFitHolesBelowIt) {
    void* hole = HeapAllocate(136);
    void* kept = HeapAllocate(64);
    void* top = HeapAllocate(32);
    HeapRelease(hole, 136);
    const std::int32_t freeAtMark = HeapFreeBytes();
    const HeapMarker mark = HeapMark();
    for (int i = 0; i < 3; ++i) EXPECT_NE(HeapAllocate(104), nullptr);
    HeapRelease(top, 32);
    EXPECT_NE(HeapAllocate(16), nullptr);
    HeapReleaseToMark(mark);
    EXPECT_EQ(HeapFreeBytes(), freeAtMark + 32);
    EXPECT_EQ(HeapAllocate(136), hole) << "the hole below the mark is whole again";
    (void)kept;
}

namespace {
int hookCalls = 0;
std::uint16_t hookSize = 0;
void* reserve = nullptr;
}  // namespace

TEST_F(HeapTest, HookAnswersNilRetryAndFault) {
    void* most = HeapAllocate(HeapArenaSize - 1000);
    ASSERT_NE(most, nullptr);

    // Answer 1: the request yields nil and the heap is unchanged.
    hookCalls = 0;
    HeapError = [](std::uint16_t size) {
        ++hookCalls;
        hookSize = size;
        return 1;
    };
    EXPECT_EQ(HeapAllocate(2000), nullptr);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookSize, 2000);
    EXPECT_EQ(HeapFreeBytes(), 1000);
    EXPECT_EQ(HeapAllocate(70000), nullptr);
    EXPECT_EQ(hookSize, 0xFFFF) << "the size is reported in 16 bits";

    // Answer 2: retry, after the hook made room.
    hookCalls = 0;
    reserve = most;
    HeapError = [](std::uint16_t) {
        ++hookCalls;
        if (reserve != nullptr) {
            HeapRelease(reserve, HeapArenaSize - 1000);
            reserve = nullptr;
        }
        return 2;
    };
    void* big = HeapAllocate(2000);
    EXPECT_NE(big, nullptr);
    EXPECT_EQ(hookCalls, 1);

    // Answer 0 and no hook at all: heap overflow fault 203.
    for (const HeapErrorFunction hook :
         {HeapErrorFunction{[](std::uint16_t) { return 0; }}, HeapErrorFunction{}}) {
        HeapError = hook;
        ErrorAddr = nullptr;
        try {
            HeapAllocate(HeapArenaSize);
            ADD_FAILURE() << "no fault";
        } catch (const ProgramHalt& halt) {
            EXPECT_EQ(halt.Code, 203);
            EXPECT_EQ(ExitCode, 203);
            EXPECT_NE(ErrorAddr, nullptr);
        }
    }
}

namespace {

// The process's resident memory, from /proc.
std::int64_t ResidentBytes() {
    std::FILE* status = std::fopen("/proc/self/statm", "r");
    if (status == nullptr) return -1;
    long pages = 0, resident = 0;
    const int read = std::fscanf(status, "%ld %ld", &pages, &resident);
    std::fclose(status);
    return read == 2 ? static_cast<std::int64_t>(resident) * 4096 : -1;
}

}  // namespace

TEST(HeapSetting, SizesAndSuffixesAreReadAndAnythingElseIsRefused) {
    struct Case {
        std::string Setting;
        std::optional<std::size_t> Bytes;
        std::string Problem;  // the start of what is said about it
    };
    const std::size_t G = std::size_t{1} << 30;
    const Case cases[] = {
        {"384000", 384000, ""},
        {"512M", std::size_t{512} << 20, ""},
        {"1g", G, ""},
        {"4G", 4 * G, ""},
        {"64G", 64 * G, ""},
        {"400k", 400 * 1024, ""},
        {"68719476736", 64 * G, ""},
        {"0384000", 384000, ""},
        {"383999", std::nullopt,
         "VELK_HEAP: \"383999\" is less than the heap needs (from 384000 bytes to 64G)"},
        {"375K", 384000, ""},
        {"374K", std::nullopt, "VELK_HEAP: \"374K\" is less than"},
        {"0", std::nullopt, "VELK_HEAP: \"0\" is less than"},
        {"68719476737", std::nullopt, "VELK_HEAP: \"68719476737\" is more than the heap may be"},
        {"65G", std::nullopt, "VELK_HEAP: \"65G\" is more than"},
        {"99999999999999999999999999G", std::nullopt,
         "VELK_HEAP: \"99999999999999999999999999G\" is more than"},
        {"", std::nullopt, "VELK_HEAP: \"\" is not a number of bytes"},
        {"G", std::nullopt, "VELK_HEAP: \"G\" is not a number of bytes"},
        {"1GB", std::nullopt, "VELK_HEAP: \"1GB\" is not a number"},
        {"1.5G", std::nullopt, "VELK_HEAP: \"1.5G\" is not a number"},
        {"-1G", std::nullopt, "VELK_HEAP: \"-1G\" is not a number"},
        {" 1G", std::nullopt, "VELK_HEAP: \" 1G\" is not a number"},
        {"1T", std::nullopt, "VELK_HEAP: \"1T\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        std::string problem;
        EXPECT_EQ(ParseHeapSetting(c.Setting, &problem), c.Bytes);
        EXPECT_EQ(problem.substr(0, c.Problem.size()), c.Problem);
        EXPECT_EQ(problem.empty(), c.Bytes.has_value());
    }
}

// A heap of gigabytes is only reserved: blocks are handed out in order across the steps
// in which memory is taken, every byte of them can be written, the free count is that
// of the heap in force, and running out gives the hook's answer as in the default heap.
TEST_F(HeapTest, ALargerHeapTakesMemoryOnlyAsItIsUsed) {
    const std::int64_t residentBefore = ResidentBytes();
    ASSERT_TRUE(SetHeapSize(std::size_t{16} << 30));
    EXPECT_EQ(HeapSize(), std::size_t{16} << 30);
    EXPECT_EQ(HeapFreeBytes(), std::int64_t{16} << 30);
    EXPECT_LT(ResidentBytes() - residentBefore, 8 << 20) << "nothing is touched up front";

    std::vector<char*> blocks;
    for (int i = 0; i < 3000; ++i) {
        auto* block = static_cast<char*>(HeapAllocate(1000));
        ASSERT_NE(block, nullptr);
        std::memset(block, i & 0xFF, 1000);
        if (!blocks.empty()) {
            EXPECT_EQ(block, blocks.back() + 1000);
        }
        blocks.push_back(block);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 97)
        EXPECT_EQ(blocks[i][999], static_cast<char>(i & 0xFF));
    // Pages are readied a step ahead of the blocks, never the whole reservation.
    EXPECT_LT(ResidentBytes() - residentBefore, 3000 * 1000 + (8 << 20)) << "memory taken far ahead of use";
    EXPECT_EQ(HeapFreeBytes(), (std::int64_t{16} << 30) - 3000 * 1000);
    HeapRelease(blocks[5], 1000);
    EXPECT_EQ(HeapFreeBytes(), (std::int64_t{16} << 30) - 2999 * 1000);

    // A heap just above the default fills up like it.
    ASSERT_TRUE(SetHeapSize(HeapArenaSize + 4096));
    EXPECT_EQ(HeapFreeBytes(), static_cast<std::int64_t>(HeapArenaSize) + 4096);
    HeapError = [](std::uint16_t) { return 1; };
    int handedOut = 0;
    while (HeapAllocate(4096) != nullptr) ++handedOut;
    EXPECT_EQ(handedOut, static_cast<int>((HeapArenaSize + 4096) / 4096));
    EXPECT_EQ(HeapFreeBytes(), static_cast<std::int64_t>((HeapArenaSize + 4096) % 4096));

    // Out of range: refused, the heap in force stays.
    EXPECT_FALSE(SetHeapSize(HeapArenaSize - 8));
    EXPECT_FALSE(SetHeapSize(MaxHeapSize + 1));
    EXPECT_EQ(HeapSize(), HeapArenaSize + 4096);

    HeapReset();
    EXPECT_EQ(HeapSize(), HeapArenaSize);
    EXPECT_EQ(HeapFreeBytes(), 384000);
}

// What sizes the read-ahead's workers: the cores the process may use (its affinity and its
// CPU quota), and the time a thread spends off its core waiting for something (a disk, a
// remote filesystem), which counts, while the time it spends ready and waiting for a core
// (a busy machine) never does, even when the thread also gave up its core a moment.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/dos/read_ahead.hpp"
#include "platform/dos/read_ahead_reading.hpp"
#include "platform/dos/usable_cores.hpp"
#include "support/child_process.hpp"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// Busy for that much of the calling thread's own CPU time.
void Spin(nanoseconds howLong) {
    const auto cpuNow = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    };
    const std::int64_t until = cpuNow() + howLong.count();
    while (cpuNow() < until) {
    }
}

// Both threads on one core: each waits for the other's slices.
bool PinToCore(std::thread& thread, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(thread.native_handle(), sizeof one, &one) == 0;
}

int SomeAllowedCore() {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) return cpu;
    }
    return -1;
}

// One round on a core shared by the measured thread and a busy rival.
struct WaitRound {
    std::int64_t SleepWaited = 0;  // the clock's wait over a 20 ms sleep
    std::int64_t BusyWaited = 0;   // its wait over a 1 us sleep and 40 ms of work
    std::int64_t BusyWall = 0;     // the wall time of the latter
};

std::optional<WaitRound> MeasureOnASharedCore(int cpu) {
    std::atomic<bool> done{false};
    WaitRound round;
    std::thread measured([&] {
        platform::dos::WaitClock clock;
        std::this_thread::sleep_for(milliseconds(20));
        round.SleepWaited = clock.WaitedNanos();
        // A moment given up of its own accord, then 40 ms of work on a core it shares
        // with another busy thread: about as long again waiting for its turn.
        const auto start = steady_clock::now();
        std::this_thread::sleep_for(microseconds(1));
        Spin(milliseconds(40));
        round.BusyWaited = clock.WaitedNanos();
        round.BusyWall = duration_cast<nanoseconds>(steady_clock::now() - start).count();
        done = true;
    });
    std::thread rival([&] {
        while (!done) Spin(milliseconds(1));
    });
    const bool pinned = PinToCore(measured, cpu) && PinToCore(rival, cpu);
    if (!pinned) done = true;
    measured.join();
    rival.join();
    if (!pinned) return std::nullopt;
    return round;
}

TEST(WaitClock, ASleepCountsAndWaitingForACoreDoesNot) {
    const int cpu = SomeAllowedCore();
    ASSERT_GE(cpu, 0);
    constexpr std::int64_t Limit = duration_cast<nanoseconds>(milliseconds(2)).count();
    // On a loaded machine a round can also lose its core to what the scheduler books on
    // neither side (interrupts, time the host of a virtual machine takes), or read a
    // running thread's time a slice late: the best of a few rounds is the clock's own
    // error. A clock that counted the turns waited for would be some 40 ms out in every
    // round, so this takes nothing away from the check.
    std::optional<std::int64_t> bestBusyWaited;
    for (int round = 0; round < 5 && !(bestBusyWaited && *bestBusyWaited < Limit); ++round) {
        const std::optional<WaitRound> sample = MeasureOnASharedCore(cpu);
        ASSERT_TRUE(sample.has_value()) << "the threads could not be put on one core";
        EXPECT_GE(sample->SleepWaited, duration_cast<nanoseconds>(milliseconds(15)).count());
        // The wall time shows the core was shared (else the round proves nothing).
        if (sample->BusyWall < duration_cast<nanoseconds>(milliseconds(60)).count()) continue;
        bestBusyWaited = std::min(bestBusyWaited.value_or(sample->BusyWaited), sample->BusyWaited);
    }
    if (!bestBusyWaited) GTEST_SKIP() << "the core was not shared long enough to tell";
    // The clock leaves the turns waited for out: only the short sleep is left, far under
    // the 0.2 ms that makes a listing one that waited on the filesystem.
    EXPECT_LT(*bestBusyWaited, Limit);
}

// Workers are sized by the cores the process may use, not by those the machine has: with
// one allowed core (taskset, a cpuset) there are none, with three there are two.
TEST(ReadAheadWorkers, FollowTheCoresTheProcessMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "fewer than three cores here";
    const ChildOutcome outcome = RunInChild([&] {
        std::string report;
        for (const int allowed : {1, 3}) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < allowed; ++cpu) {
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &some);
                    ++taken;
                }
            }
            if (::sched_setaffinity(0, sizeof some, &some) != 0) ::_exit(77);
            if (platform::dos::UsableCores() > static_cast<unsigned>(allowed))
                continue;  // a quota: fewer still
            platform::dos::SetReadAheadWorkers(-1);
            const bool wanted = platform::dos::ReadAheadWanted();
            // Threads counted, not names: a worker names itself only once it runs.
            const auto threads = [] {
                return static_cast<int>(
                    std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
            };
            const int before = threads();
            platform::dos::ReadAhead ahead(platform::dos::ReadAheadPlan{});
            const int started = threads() - before;
            report += std::to_string(allowed) + " core(s): " + (wanted ? "wanted, " : "not wanted, ") +
                      std::to_string(ahead.WorkersWhileCpuBound()) + " worker(s), " +
                      std::to_string(started) + " started\n";
        }
        return report;
    });
    if (outcome.ExitCode == 77) GTEST_SKIP() << "the affinity cannot be changed here";
    // The others start as folders to read come up.
    EXPECT_EQ(outcome.Report,
              "1 core(s): not wanted, 0 worker(s), 0 started\n3 core(s): wanted, 2 worker(s), 1 started\n");
}

TEST(CpuQuota, GivesTheCoresItsTimeFillsRoundedUp) {
    const struct {
        const char* Line;
        std::optional<unsigned> Cores;
    } cases[] = {
        {"max 100000", std::nullopt}, {"200000 100000", 2u},     {"150000 100000", 2u},
        {"50000 100000", 1u},         {"1000 100000", 1u},       {"100000 0", std::nullopt},
        {"", std::nullopt},           {"abc def", std::nullopt}, {"100000", std::nullopt},
        {"-5 100000", std::nullopt},
    };
    for (const auto& quota : cases)
        EXPECT_EQ(platform::dos::CoresOfCpuQuota(quota.Line), quota.Cores) << "\"" << quota.Line << "\"";
}

}  // namespace

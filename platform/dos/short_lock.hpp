// A mutex for sections of a few steps, shared by a walk and its workers: a waiter spins
// while the holder runs and sleeps only when the lock stays held (its holder waits for a
// core on a busy machine). A sleep and its wake-up cost tens of microseconds, many times
// a section of the read-ahead; with a dozen threads taking the lock a few hundred times a
// millisecond, a lock whose waiters soon sleep spent more of the walk's time in those
// than in the sections.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace platform {

class ShortLock {
public:
    // Behind a thread that takes it first, unless that takes long.
    void lock() { Acquire(true); }
    // Ahead of every thread that waits with lock(): for the one whose waits hold up all
    // the others (the walk, which the workers wait to read ahead of).
    void LockFirst() {
        first_.fetch_add(1, std::memory_order_relaxed);
        Acquire(false);
        first_.fetch_sub(1, std::memory_order_relaxed);
    }
    void unlock() {
        if (state_.exchange(Free, std::memory_order_release) == HeldWithSleepers) WakeOne();
    }
    bool try_lock() { return TryAcquire(); }

private:
    enum : int { Free = 0, Held = 1, HeldWithSleepers = 2 };
    static constexpr int SpinsBeforeSleep = 2000;

    void Acquire(bool behindFirst) {
        const auto mayTake = [&] {
            return state_.load(std::memory_order_relaxed) == Free &&
                   (!behindFirst || first_.load(std::memory_order_relaxed) == 0);
        };
        if (mayTake() && TryAcquire()) return;
        for (int spin = 0; spin < SpinsBeforeSleep; ++spin) {
            Pause();
            if (mayTake() && TryAcquire()) return;
        }
        // Marked as having sleepers, so that the holder's unlock wakes one.
        while (state_.exchange(HeldWithSleepers, std::memory_order_acquire) != Free) Sleep();
    }
    bool TryAcquire() {
        int expected = Free;
        return state_.compare_exchange_strong(expected, Held, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    int* Word() { return reinterpret_cast<int*>(&state_); }
    void Sleep() { ::syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, HeldWithSleepers, nullptr, nullptr, 0); }
    void WakeOne() { ::syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
    std::atomic<int> state_{Free};
    std::atomic<int> first_{0};  // threads in LockFirst
};

}  // namespace platform

// The parallel reference walker of the walk benchmark: the same output in the same order
// as reference_walk (velk's order), the folders listed by N worker threads while one
// control thread walks the tree in order and writes each folder's matches. The workers
// take the folder listed-to-be that comes first in a depth-first walk of what is known
// (a stack: a folder's subfolders go on top as soon as it is listed), and stop while a
// window of folders listed ahead of the control thread is full. What read-ahead can buy
// while the order stays.
//   reference_walk_parallel [-j N] PATTERN FOLDER     (N: the usable cores by default)
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reference_listing.hpp"

namespace {

// Folders listed ahead of the control thread at most.
constexpr int Window = 4096;

struct Folder {
    Folder* Parent = nullptr;
    std::string Name;
    reference::Listing Listing;
    std::vector<std::unique_ptr<Folder>> Children;  // made when it is listed
    std::atomic<int> ChildrenToOpen{0};             // its descriptor is closed at 0
    bool Taken = false;                             // under the lock: listed or being listed
    bool Listed = false;                            // under the lock
    bool Failed = false;
};

struct Shared {
    std::mutex Lock;
    std::condition_variable WorkReady;
    std::condition_variable FolderListed;
    std::deque<Folder*> Stack;  // front: the next folder to list
    Folder* Awaited = nullptr;  // the control thread waits for it
    int Ahead = 0;              // listed, not written yet
    int Idle = 0;               // workers waiting for work
    bool Done = false;
};

void CloseWhenChildrenOpened(Folder& folder) {
    if (folder.ChildrenToOpen.fetch_sub(1) == 1) ::close(folder.Listing.Fd);
}

// Lists a folder taken from the stack (the lock held on entry and on return, not while
// listing) and puts its subfolders on top of the stack.
void ListTaken(Shared& shared, Folder* folder, const char* pattern, std::vector<char>& buffer,
               std::unique_lock<std::mutex>& lock) {
    folder->Taken = true;
    ++shared.Ahead;
    lock.unlock();
    folder->Failed = !reference::ListFolder(folder->Parent->Listing.Fd, folder->Name.c_str(), pattern, buffer,
                                            folder->Listing);
    CloseWhenChildrenOpened(*folder->Parent);
    const std::vector<std::string>& names = folder->Listing.Subfolders;
    folder->Children.reserve(names.size());
    for (const std::string& name : names) {
        auto child = std::make_unique<Folder>();
        child->Parent = folder;
        child->Name = name;
        folder->Children.push_back(std::move(child));
    }
    // One count more than the children, dropped here: a folder without subfolders
    // closes at once.
    folder->ChildrenToOpen = static_cast<int>(names.size()) + 1;
    if (folder->Failed) {
        folder->ChildrenToOpen = 0;
    } else {
        CloseWhenChildrenOpened(*folder);
    }
    lock.lock();
    folder->Listed = true;
    for (auto child = folder->Children.rbegin(); child != folder->Children.rend(); ++child)
        shared.Stack.push_front(child->get());
    // As many idle workers woken as there is new work, not all of them.
    for (std::size_t i = 0; i < folder->Children.size() && static_cast<int>(i) < shared.Idle; ++i)
        shared.WorkReady.notify_one();
    if (shared.Awaited == folder) shared.FolderListed.notify_one();
}

void Work(Shared& shared, const char* pattern) {
    std::vector<char> buffer(1 << 16);
    std::unique_lock<std::mutex> lock(shared.Lock);
    for (;;) {
        ++shared.Idle;
        shared.WorkReady.wait(
            lock, [&] { return shared.Done || (!shared.Stack.empty() && shared.Ahead < Window); });
        --shared.Idle;
        if (shared.Done) return;
        Folder* folder = shared.Stack.front();
        shared.Stack.pop_front();
        ListTaken(shared, folder, pattern, buffer, lock);
    }
}

unsigned UsableCores() {
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned workers = UsableCores();
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "-j") {
        workers = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
        first = 3;
    } else if (argc != 3) {
        return reference::Usage(argv[0], "[-j N] ");
    }
    const char* pattern = argv[first];
    std::string path = argv[first + 1];
    reference::RaiseDescriptorLimit();
    std::vector<char> buffer(1 << 16);
    reference::Output out;

    // The start folder is listed here; its subfolders are the workers' first work.
    Folder root;
    if (!reference::ListFolder(AT_FDCWD, path.c_str(), pattern, buffer, root.Listing)) return 1;
    for (const std::string& match : root.Listing.Matches) out.Line(path, match);
    Shared shared;
    for (const std::string& name : root.Listing.Subfolders) {
        auto child = std::make_unique<Folder>();
        child->Parent = &root;
        child->Name = name;
        shared.Stack.push_back(child.get());
        root.Children.push_back(std::move(child));
    }
    root.ChildrenToOpen = static_cast<int>(root.Children.size()) + 1;
    CloseWhenChildrenOpened(root);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back(Work, std::ref(shared), pattern);

    // The control thread: depth first over the folders as they get listed.
    struct Level {
        Folder* At;
        std::size_t Next = 0;
        std::size_t PathLength;
    };
    std::vector<Level> levels{{&root, 0, path.size()}};
    int status = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.Next == level.At->Children.size()) {
            level.At->Children.clear();  // its whole subtree is written: nothing refers to it
            levels.pop_back();
            if (!levels.empty()) path.resize(levels.back().PathLength);
            continue;
        }
        Folder* folder = level.At->Children[level.Next++].get();
        {
            std::unique_lock<std::mutex> lock(shared.Lock);
            if (!folder->Taken) {
                // Not reached by the workers (their window is full of folders further
                // on): listed here, so that the walk never waits on the window.
                for (auto at = shared.Stack.begin(); at != shared.Stack.end(); ++at) {
                    if (*at != folder) continue;
                    shared.Stack.erase(at);
                    break;
                }
                ListTaken(shared, folder, pattern, buffer, lock);
            } else if (!folder->Listed) {
                shared.Awaited = folder;
                shared.FolderListed.wait(lock, [&] { return folder->Listed; });
                shared.Awaited = nullptr;
            }
            if (shared.Ahead-- == Window) shared.WorkReady.notify_all();
        }
        if (folder->Failed) {
            status = 1;
            continue;
        }
        path += '/';
        path += folder->Name;
        for (const std::string& match : folder->Listing.Matches) out.Line(path, match);
        levels.push_back({folder, 0, path.size()});
    }
    {
        const std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Done = true;
    }
    shared.WorkReady.notify_all();
    for (std::thread& thread : threads) thread.join();
    return status;
}

// A walk down a drive's folder tree that cannot be led out of it: each folder is opened
// relative to the folder that listed it, never through a symbolic link, and only while its
// name still names the folder that was listed. The folder it stands in is enumerated with
// FindFirstIn.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos/dos_services.hpp"

namespace platform {

class FolderWalk;
namespace dos {
struct WalkFolderView;
struct FolderListing;
bool CurrentWalkFolder(const FolderWalk& walk, WalkFolderView& view);
int ReadWalkListing(FolderWalk& walk, std::unique_ptr<FolderListing>& listing);
// A listing the walk's enumeration is done with, for its read-ahead to reuse or free.
void ReturnWalkListing(FolderWalk& walk, std::unique_ptr<FolderListing> listing);
// For the walk's own opens outside this file: the read-ahead gives back the descriptors
// it holds (true: it did, try again); a folder that still cannot be opened for want of
// descriptors ends the walk as a run-time fault (code 4), else the code comes back.
bool MakeRoomForWalk(FolderWalk& walk);
int UnlessWalkOutOfDescriptors(int code);
}  // namespace dos

class FolderWalk {
public:
    FolderWalk();
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Stands in the folder a DOS path names ("C:\", "C:\DOCS"). 0 or a DOS error code.
    int Start(std::string_view dosFolder);
    // Has the folders below the start folder read ahead on worker threads, for a walk that
    // enumerates each folder it enters once with "*.*" and reads size and time only of the
    // names that match matchPattern. The enumerations give what they would give without.
    void ReadAheadFor(std::string_view matchPattern);
    // Goes into a folder that an enumeration of the current folder delivered. 0, or 3 when
    // its name no longer names that folder (gone, replaced, turned into a link).
    //
    // Every open of the walk's own (here, on the way back, and of each folder it lists)
    // that finds the process's descriptors used up first makes the read-ahead give back
    // those it holds; when it still finds none, the walk ends as on a run-time fault of
    // code 4 rather than leave the folder and all below it out without a word.
    int Enter(const ListedFolder& folder);
    // Back to the folder that holds the current one. When that folder can no longer be
    // found again, it is lost: nothing more is entered or enumerated below it.
    void Leave();

    struct State;

private:
    std::unique_ptr<State> state_;
    friend bool dos::CurrentWalkFolder(const FolderWalk&, dos::WalkFolderView&);
    friend int dos::ReadWalkListing(FolderWalk&, std::unique_ptr<dos::FolderListing>&);
    friend bool dos::MakeRoomForWalk(FolderWalk&);
    friend void dos::ReturnWalkListing(FolderWalk&, std::unique_ptr<dos::FolderListing>);
};

// Ends the read-ahead of the walk in progress at once, if there is one (the walk goes on
// reading each folder itself). For the platform's own: the console before it waits for a
// key, and the program's end; a walk's own end (a break, its last folder, lack of memory)
// ends its read-ahead with it.
void StopReadAhead();

// Makes the process ready for walks that read ahead: its descriptor table grown at once to
// what a read-ahead may hold. For the program's start, before any other thread runs: grown
// later, while threads share the table, each growth waits for an RCU grace period (about
// 25 ms here) and holds up every open of every thread meanwhile.
void PrepareFolderWalks();

// Starts an enumeration in the walk's current folder, as FindFirst does for a pattern in
// that folder. A folder part of the pattern is followed down from there, never up and
// never through a link.
int FindFirstIn(FolderWalk& walk, std::string_view pattern, std::uint8_t attrMask, FindRecord& record);
// A search's one enumeration of the walk's current folder: every directory and every entry
// whose name matches pattern, with any attributes, in host order ("." and ".." not
// delivered); what FindFirstIn with "*.*" and every attribute gives, less the plain files
// that do not match. A record used for this before keeps its memory.
int FindSearchedIn(FolderWalk& walk, const DosPattern& pattern, FindRecord& record);

}  // namespace platform

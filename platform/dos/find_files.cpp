// Find first / find next over host directories. Each record owns its directory handle;
// name and type come from the directory entry, size and time only when they are read. A
// walk's own folder is read whole (perhaps ahead, by the read-ahead) and replayed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"
#include "platform/dos/folder_walk.hpp"
#include "platform/dos/read_ahead.hpp"
#include "platform/terminal/output_pacing.hpp"
#include "platform/text/host_text.hpp"

namespace platform {

struct FindRecord::State {
    dos::DirectoryReader Reader;  // open until the enumeration ends
    dos::HostFd FolderFd;         // the folder of a single lookup
    // A walk's folder, the walk's own descriptor: a walk's enumeration is read while the walk
    // stands in its folder.
    int BorrowedFolderFd = -1;
    std::string Folder;
    std::string Pattern;
    DosPattern Compiled;
    std::uint8_t Mask = 0;
    dos::FolderFacts Where;  // Fd and Host are filled in when the folder is open
    int DotsLeft = 0;        // "." and ".." still to deliver
    // A folder read whole beforehand (a walk's folder): replayed entry by entry, then given
    // back to the walk (an enumeration of a walk's folder ends before the walk does).
    std::unique_ptr<dos::FolderListing> Listing;
    FolderWalk* Walk = nullptr;
    std::size_t NextListed = 0;
    // A search's enumeration (FindSearchedIn): every directory and every match of Compiled,
    // whatever its attributes; through the listing's Searched index when it was read for
    // Compiled, so that the entries between are never looked at.
    bool SearchOnly = false;
    bool UseSearched = false;
    std::size_t NextSearched = 0;

    // The entry delivered last.
    std::string_view Name;  // NUL follows it: into NameStore or the listing
    std::string NameStore;
    dos::EntryFacts Facts;
    bool FromListing = false;   // Facts are those of a listing's entry
    std::string_view Prepared;  // the listing entry's prepared display line (into the listing)
    std::size_t PreparedDateAt = 0;

    void NewEntry(std::string_view name) {
        NameStore.assign(name);
        Name = NameStore;
        Facts = {};
        FromListing = false;
        Prepared = {};
    }

    // The folder the entries are in, for stats relative to it.
    [[nodiscard]] int FolderHandle() const {
        if (Reader.IsOpen()) return Reader.Fd();
        return FolderFd.IsOpen() ? FolderFd.Get() : BorrowedFolderFd;
    }

    // The walk's descriptor of the folder, as it is now (a level the walk closed on its way
    // down and opened again on its way back has another).
    [[nodiscard]] int WalkFolderHandle() const {
        dos::WalkFolderView view;
        if (Walk != nullptr && dos::CurrentWalkFolder(*Walk, view) && *view.Host == Folder) return view.Fd;
        return BorrowedFolderFd;
    }

    void FetchDetails() {
        // Known already for most entries of a walk (read with the listing): no call then.
        if (Facts.DetailsKnown && Facts.ReadOnlyKnown) return;
        dos::FetchEntryDetails(FolderHandle(), Name.data(), Facts);
    }

    [[nodiscard]] dos::FolderFacts Facing() const {
        dos::FolderFacts where = Where;
        where.Fd = FolderHandle();
        where.Host = Folder;
        return where;
    }

    // The next entry that matches the pattern and the mask: 0, or 18 at the end (or the
    // code of a directory that could not be read further).
    int Step() {
        while (DotsLeft > 0) {
            std::string_view dots = DotsLeft == 2 ? "." : "..";
            --DotsLeft;
            if (!MatchesDosPattern(Compiled, dots)) continue;
            NewEntry(dots);
            Facts.Attributes = AttrDirectory;
            Facts.DetailsKnown = true;
            return DosOk;
        }
        if (Listing) return StepListing();
        std::string_view name;
        unsigned char type = 0;
        if (!Reader.IsOpen()) return DosNoMoreFiles;
        const dos::FolderFacts where = Facing();
        while (Reader.Next(name, type)) {
            if (!MatchesDosPattern(Compiled, name)) continue;
            NewEntry(name);
            dos::ClassifyEntry(where, Name.data(), type, Reader.LastInode(), Facts);
            if (DeliveredForMask(Facts.Attributes, Mask)) return DosOk;
        }
        int failure = Reader.Error();
        Reader.Close();
        return failure != 0 ? dos::DosReadErrorFromErrno(failure) : DosNoMoreFiles;
    }

    [[nodiscard]] bool ListingPartDone() const {
        return UseSearched ? NextSearched == Listing->Searched.size() : NextListed == Listing->Entries.size();
    }

    // Whether the entry is delivered, with its facts (a link the listing did not look
    // through is looked through here, before the mask can tell).
    [[nodiscard]] bool Delivers(const dos::ListedEntry& entry, std::string_view name,
                                dos::EntryFacts& facts) {
        facts = entry.Facts;
        if (UseSearched) return true;
        const bool matches = MatchesDosPattern(Compiled, name);
        if (matches && facts.LinkUnread) {
            dos::FolderFacts where = Facing();
            where.Fd = WalkFolderHandle();
            // The name in the listing ends with NUL.
            dos::ClassifyEntry(where, name.data(), DT_LNK, 0, facts);
        }
        if (SearchOnly) return (facts.Attributes & AttrDirectory) != 0 || matches;
        return matches && DeliveredForMask(facts.Attributes, Mask);
    }

    int StepListing() {
        const std::vector<dos::ListedEntry>& entries = Listing->Entries;
        for (;;) {
            // A large folder comes in parts: the next one once this one is delivered (a part
            // may hold nothing a search takes).
            while (ListingPartDone() && Listing->Rest) {
                int failure = dos::ReadListingRest(*Listing, WalkFolderHandle());
                if ((failure == EMFILE || failure == ENFILE) && Walk != nullptr &&
                    dos::MakeRoomForWalk(*Walk))
                    failure = dos::ReadListingRest(*Listing, WalkFolderHandle());
                if (failure != 0) {
                    Listing->Rest.reset();
                    Listing->EndCode = dos::UnlessWalkOutOfDescriptors(dos::DosReadErrorFromErrno(failure));
                }
                NextListed = 0;
                NextSearched = 0;
            }
            if (ListingPartDone()) break;
            const dos::ListedEntry& entry =
                UseSearched ? entries[Listing->Searched[NextSearched++]] : entries[NextListed++];
            const std::string_view name = Listing->NameOf(entry);
            dos::EntryFacts facts;
            if (!Delivers(entry, name, facts)) continue;
            Name = name;
            Facts = facts;
            FromListing = true;
            Prepared = {Listing->Lines.data() + entry.LineAt, entry.LineSize};
            PreparedDateAt = entry.LineDateAt;
            return DosOk;
        }
        const int code = Listing->EndCode;
        GiveListingBack();
        return code;
    }

    // The mount id of the open folder, for the mount-point test of its entries.
    void NoteFolderMount() {
        dos::EntryStatus status;
        if (FolderHandle() >= 0 && dos::StatEntry(FolderHandle(), "", true, status)) {
            Where.Identity.Device = status.Identity.Device;
            Where.Identity.MountId = status.Identity.MountId;
        }
    }

    // An enumeration of the walk's folder: its listing (read whole, or read ahead) is
    // replayed, and size and time not read with it are read relative to the walk's
    // descriptor.
    int ReplayWalkFolder(FolderWalk& walk, const dos::WalkFolderView& view) {
        Where.DriveDevice = view.DriveDevice;
        Where.KnowDriveDevice = true;
        Folder.assign(*view.Host);
        if (int error = dos::ReadWalkListing(walk, Listing); error != DosOk) return error;
        Walk = &walk;
        BorrowedFolderFd = view.Fd;
        return DosOk;
    }

    void GiveListingBack() {
        if (Walk != nullptr && Listing) dos::ReturnWalkListing(*Walk, std::move(Listing));
        Listing.reset();
    }

    void Release() {
        Reader.Close();
        GiveListingBack();
    }
    ~State() { Release(); }
};

FindRecord::FindRecord() = default;
FindRecord::~FindRecord() = default;
FindRecord::FindRecord(FindRecord&&) noexcept = default;
FindRecord& FindRecord::operator=(FindRecord&&) noexcept = default;

std::string_view FindRecord::Name() const { return state_ ? state_->Name : std::string_view{}; }

std::uint8_t FindRecord::Attr() const {
    if (!state_) return 0;
    if (!state_->Facts.ReadOnlyKnown) state_->FetchDetails();
    return state_->Facts.Attributes;
}

bool FindRecord::IsPlainDirectory() const { return state_ && state_->Facts.Attributes == AttrDirectory; }

std::uint32_t FindRecord::Time() {
    if (!state_) return dos::PackDosTime(0);
    state_->FetchDetails();
    return dos::PackDosTime(state_->Facts.ModifiedAt);
}

std::int64_t FindRecord::Size() {
    if (!state_) return 0;
    state_->FetchDetails();
    return state_->Facts.Size;
}

std::string FindRecord::HostPath() const {
    return state_ ? dos::JoinHost(state_->Folder, state_->Name) : std::string{};
}

std::string_view FindRecord::HostFolder() const {
    return state_ ? std::string_view(state_->Folder) : std::string_view{};
}

bool FindRecord::Matches(const DosPattern& pattern) const {
    if (!state_) return false;
    const State& state = *state_;
    // A few bytes compared: cheaper than matching the name again.
    if (state.FromListing && state.Listing && state.Listing->Prematched &&
        state.Listing->MatchedFor == pattern)
        return state.Facts.MatchesListingPattern;
    return MatchesDosPattern(pattern, state.Name);
}

bool FindRecord::PreparedLine(std::string_view& line, std::size_t& dateAt) const {
    if (!state_ || !state_->FromListing || state_->Prepared.empty() || !state_->Listing) return false;
    line = state_->Prepared;
    dateAt = state_->PreparedDateAt;
    return true;
}

ListedFolder FindRecord::Listed() const {
    if (!state_) return {};
    return {std::string(state_->Name), state_->Facts.Identity};
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Opens the folder part of a find pattern. The walk names folders by their exact host
// names, so the joined path is tried first; only when that fails are the names looked
// up one by one ignoring case.
int OpenPatternFolder(std::string_view folderPart, FindRecord::State& state, bool& atRoot) {
    dos::DosPathParts parts;
    if (int error = dos::SplitDosPath(folderPart, parts); error != DosOk) return error;
    state.Where.DriveDevice = parts.Target->RootDevice;
    state.Where.KnowDriveDevice = true;

    bool plainNames = true;
    for (std::string_view component : parts.Components)
        plainNames = plainNames && component != "." && component != "..";
    if (plainNames) {
        std::vector<std::string> components =
            parts.FromRoot ? std::vector<std::string>{} : parts.Target->CurrentPath;
        for (std::string_view component : parts.Components) components.emplace_back(component);
        state.Folder = dos::JoinHost(parts.Target->Mapping.HostFolder, components);
        int failure = state.Reader.Open(state.Folder);
        if (failure == 0) {
            atRoot = components.empty();
            return DosOk;
        }
        if (failure != ENOENT && failure != ENOTDIR) return dos::FolderOpenFailure(failure);
    }

    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(folderPart, resolved); error != DosOk) return error;
    if (!resolved.LastExists) return DosPathNotFound;
    state.Folder = resolved.Host;
    if (int failure = state.Reader.Open(state.Folder); failure != 0) return dos::FolderOpenFailure(failure);
    atRoot = resolved.Components.empty();
    return DosOk;
}

// Where the last component of a find pattern begins.
std::size_t NameStart(std::string_view dosPattern) {
    std::size_t nameStart = dosPattern.size();
    while (nameStart > 0 && !IsSeparator(dosPattern[nameStart - 1])) --nameStart;
    if (nameStart == 0 && dosPattern.size() >= 2 && dosPattern[1] == ':') nameStart = 2;
    return nameStart;
}

// Starts the enumeration of the folder the state has opened.
int BeginEnumeration(FindRecord::State& state, bool atRoot) {
    if (!dos::IsValidDosPattern(state.Pattern)) {
        state.Release();
        return DosFileNotFound;
    }
    if (state.Where.Identity.MountId == 0) state.NoteFolderMount();
    state.DotsLeft = !atRoot && (state.Mask & AttrDirectory) != 0 ? 2 : 0;
    return state.Step();
}

// The subfolder of an open folder that a typed name means: the exact name, else the
// first entry equal to it ignoring case (in every script). Never a link, never up.
int OpenTypedChild(int folderFd, std::string_view typed, std::string& hostName, dos::HostFd& child) {
    if (typed == "..") return DosPathNotFound;
    hostName.assign(typed);
    int error = dos::OpenChildFolder(folderFd, hostName.c_str(), nullptr, child);
    if (error != DosPathNotFound) return error;
    dos::DirectoryReader reader;
    if (reader.OpenAt(folderFd, ".") != 0) return DosPathNotFound;
    std::string_view name;
    unsigned char type = 0;
    while (reader.Next(name, type)) {
        if (!EqualIgnoringCase(name, typed)) continue;
        hostName.assign(name);
        return dos::OpenChildFolder(folderFd, hostName.c_str(), nullptr, child);
    }
    return DosPathNotFound;
}

}  // namespace

int FindFirst(std::string_view dosPattern, std::uint8_t attrMask, FindRecord& record) {
    record.state_ = std::make_unique<FindRecord::State>();  // releases an earlier enumeration
    FindRecord::State& state = *record.state_;
    std::size_t nameStart = NameStart(dosPattern);
    state.Pattern.assign(dosPattern.substr(nameStart));
    state.Compiled = CompileDosPattern(state.Pattern);
    state.Mask = attrMask;

    bool atRoot = false;
    if (int error = OpenPatternFolder(dosPattern.substr(0, nameStart), state, atRoot); error != DosOk) {
        state.Release();
        return error;
    }
    return BeginEnumeration(state, atRoot);
}

int FindFirstIn(FolderWalk& walk, std::string_view pattern, std::uint8_t attrMask, FindRecord& record) {
    record.state_ = std::make_unique<FindRecord::State>();
    FindRecord::State& state = *record.state_;
    dos::WalkFolderView view;
    if (!dos::CurrentWalkFolder(walk, view)) return DosPathNotFound;
    std::size_t nameStart = NameStart(pattern);
    state.Pattern.assign(pattern.substr(nameStart));
    state.Compiled = CompileDosPattern(state.Pattern);
    state.Mask = attrMask;

    std::string_view folderPart = pattern.substr(0, nameStart);
    if (folderPart.empty()) {
        if (int error = state.ReplayWalkFolder(walk, view); error != DosOk) return error;
        if (!dos::IsValidDosPattern(state.Pattern)) {
            state.Release();
            return DosFileNotFound;
        }
        state.DotsLeft = !view.AtDriveRoot && (state.Mask & AttrDirectory) != 0 ? 2 : 0;
        return state.Step();
    }

    // A folder part of the pattern, followed down from the walk's folder.
    state.Where.DriveDevice = view.DriveDevice;
    state.Where.KnowDriveDevice = true;
    state.Folder = *view.Host;
    int folderFd = view.Fd;
    bool atRoot = view.AtDriveRoot;
    dos::HostFd below;
    while (!folderPart.empty()) {
        std::size_t end = 0;
        while (end < folderPart.size() && !IsSeparator(folderPart[end])) ++end;
        std::string_view typed = folderPart.substr(0, end);
        folderPart.remove_prefix(end < folderPart.size() ? end + 1 : end);
        if (typed.empty() || typed == ".") continue;
        std::string hostName;
        dos::HostFd child;
        int error = OpenTypedChild(folderFd, typed, hostName, child);
        if (error == DosTooManyOpenFiles && dos::MakeRoomForWalk(walk))
            error = OpenTypedChild(folderFd, typed, hostName, child);
        if (error != DosOk) return dos::UnlessWalkOutOfDescriptors(error);
        below = std::move(child);
        folderFd = below.Get();
        state.Folder = dos::JoinHost(state.Folder, hostName);
        atRoot = false;
    }
    if (folderFd == view.Fd) state.Where.Identity.MountId = view.MountId;
    int failure = state.Reader.OpenAt(folderFd, ".");
    if ((failure == EMFILE || failure == ENFILE) && dos::MakeRoomForWalk(walk))
        failure = state.Reader.OpenAt(folderFd, ".");
    if (failure != 0) return dos::UnlessWalkOutOfDescriptors(dos::FolderOpenFailure(failure));
    return BeginEnumeration(state, atRoot);
}

int FindSearchedIn(FolderWalk& walk, const DosPattern& pattern, FindRecord& record) {
    if (!record.state_) record.state_ = std::make_unique<FindRecord::State>();
    FindRecord::State& state = *record.state_;
    state.Release();
    state.FolderFd.Reset();
    dos::WalkFolderView view;
    if (!dos::CurrentWalkFolder(walk, view)) return DosPathNotFound;
    state.Compiled = pattern;
    state.Mask = AttrAll;
    state.SearchOnly = true;
    state.Where = {};
    state.DotsLeft = 0;
    state.NextListed = 0;
    state.NextSearched = 0;
    if (int error = state.ReplayWalkFolder(walk, view); error != DosOk) return error;
    state.UseSearched = state.Listing && state.Listing->Prematched && state.Listing->MatchedFor == pattern;
    return state.Step();
}

int FindFirstHost(std::string_view hostPath, std::uint8_t attrMask, FindRecord& record) {
    PresentIfDue();  // called once per entry in long runs of lookups without output
    record.state_ = std::make_unique<FindRecord::State>();
    FindRecord::State& state = *record.state_;
    std::string name;
    if (!dos::SplitHostPath(hostPath, state.Folder, name)) return DosFileNotFound;
    state.NewEntry(name);
    state.Mask = attrMask;

    if (int error = dos::OpenHostFolder(state.Folder, state.FolderFd); error != DosOk) return error;
    dos::EntryStatus status;
    if (!dos::StatEntry(state.FolderFd.Get(), state.Name.data(), true, status))
        return DosErrorFromErrno(errno);
    if (dos::Drive* drive = dos::DriveHolding(state.Folder); drive != nullptr) {
        state.Where.DriveDevice = drive->RootDevice;
        state.Where.KnowDriveDevice = true;
    } else if (dos::EntryStatus folder; dos::StatEntry(state.FolderFd.Get(), "", true, folder)) {
        state.Where.DriveDevice = folder.Identity.Device;
        state.Where.KnowDriveDevice = true;
    }
    state.NoteFolderMount();
    const dos::FolderFacts where = state.Facing();
    if (S_ISLNK(status.Mode)) {
        // A link is classified as a listing classifies it.
        dos::ClassifyEntry(where, state.Name.data(), DT_LNK, 0, state.Facts);
    } else {
        dos::ClassifyFromStatus(where, state.Name.data(), status, state.Facts);
    }
    return DeliveredForMask(state.Facts.Attributes, attrMask) ? DosOk : DosFileNotFound;
}

int FindNext(FindRecord& record) {
    if (!record.state_) return DosNoMoreFiles;
    return record.state_->Step();
}

}  // namespace platform

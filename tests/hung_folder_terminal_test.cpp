// A drive with a folder that never answers (the project's hanging-folder filesystem):
// Ctrl-C, SIGTERM, SIGHUP and closing the terminal still end the program, with the
// user's screen back and the closing line written, whatever thread the folder holds.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/drive_fixture.hpp"
#include "support/hanging_mount.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::string_view AbortedLine = "PX-VELK Version 3.0 aborted by user.";

// The state letter of a process ("R", "S", "D", "Z"...), empty when it is gone.
std::string ProcessState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? std::string{} : text.substr(close + 2, 1);
}

bool Ended(int pid) {
    const std::string state = ProcessState(pid);
    return state.empty() || state == "Z" || state == "X";
}

bool EndsWithin(int pid, milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!Ended(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// The child of the pane's shell that runs the program (0 while there is none).
int ProgramOf(int shell) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            text.substr(open + 1, close - open - 1) != "velk")
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent && parent == shell) return std::stoi(name);
    }
    return 0;
}

// The first processor this test may run on, for a program limited to one core.
int FirstUsableCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return 0;
}

// Rows 1 to 9 hold a listing, row 10 the typed command; the program starts on row 11, so
// its closing line goes on row 12 and the status follows on row 13.
std::string TypedOnRow10(const std::string& run) {
    return "printf '\\033[H\\033[2J'; for i in 1 2 3 4 5 6 7 8 9; do echo \"listing $i\"; done; "
           "echo '$ run'; " +
           run + "; s=$?; echo \"STATUS $s\"; (exit $s)";
}

// The program run in a terminal on a drive of the mount until its walk is held in the
// hanging folder. Nothing is left behind when this goes, also when a check failed: the
// program, then the filesystem (which lets a program held in it go), then the terminal.
class HeldProgram {
public:
    explicit HeldProgram(HangingMount& mount) : mount_(mount) {}
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;
    ~HeldProgram() {
        if (pid_ > 0 && !Ended(pid_)) ::kill(pid_, SIGKILL);
        mount_.Stop();
        if (pid_ > 0) EndsWithin(pid_, std::chrono::seconds(10));
        session_.reset();
    }

    // Runs command and waits until the program is held in the folder (a fatal failure when not).
    void Start(const std::string& command, const fs::path& workingDirectory) {
        session_.emplace(command, std::map<std::string, std::string>{{"VELK_DRIVES", "C=" + mount_.Path()}},
                         workingDirectory.string());
        ASSERT_TRUE(mount_.WaitForHang()) << session_->Capture().AllText();
        for (int i = 0; i < 1000 && pid_ == 0; ++i, std::this_thread::sleep_for(milliseconds(5)))
            pid_ = ProgramOf(session_->PanePid());
        ASSERT_GT(pid_, 0);
    }
    TmuxSession& Session() { return *session_; }
    int Pid() const { return pid_; }

private:
    HangingMount& mount_;
    std::optional<TmuxSession> session_;
    int pid_ = 0;
};

enum class Way { CtrlC, Terminate, HangUp, CloseTerminal };

struct EndCase {
    const char* Name;
    Way How;
    bool OneCore;  // no read-ahead workers: the program's own thread is the one held
};

class HungFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
        if (const std::string reason = FuseUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        source_.Make("a/one.txt", "1");
        source_.Make("hang/two.txt", "2");
        source_.Make("zz/three.txt", "3");
    }

    std::string Command(bool oneCore) const {
        const std::string program = "'" + BinaryPath("velk") + "' '*.TXT' C";
        return TypedOnRow10(oneCore ? "taskset -c " + std::to_string(FirstUsableCore()) + " " + program
                                    : program);
    }

    ScratchFolder source_{"velk-hung-source"};
    ScratchFolder work_{"velk-hung-work"};
};

TEST_F(HungFolder, BreakSignalsAndAClosedTerminalEndTheProgram) {
    const EndCase cases[] = {
        {"Ctrl-C", Way::CtrlC, false},
        {"Ctrl-C, one core", Way::CtrlC, true},
        {"SIGTERM", Way::Terminate, false},
        {"SIGTERM, one core", Way::Terminate, true},
        {"SIGHUP", Way::HangUp, false},
        {"SIGHUP, one core", Way::HangUp, true},
        {"closed terminal", Way::CloseTerminal, false},
        {"closed terminal, one core", Way::CloseTerminal, true},
    };
    for (const EndCase& endCase : cases) {
        SCOPED_TRACE(endCase.Name);
        HangingMount mount(source_.Root().string());
        ASSERT_TRUE(mount.Ready()) << mount.Reason();
        HeldProgram program(mount);
        ASSERT_NO_FATAL_FAILURE(program.Start(Command(endCase.OneCore), work_.Root()));
        TmuxSession& session = program.Session();
        const int pid = program.Pid();
        std::this_thread::sleep_for(milliseconds(100));  // well inside the folder's request
        ASSERT_FALSE(Ended(pid));
        ASSERT_TRUE(session.AlternateScreen());

        const auto sent = std::chrono::steady_clock::now();
        switch (endCase.How) {
            case Way::CtrlC:
                session.SendKeys("C-c");
                break;
            case Way::Terminate:
                ::kill(pid, SIGTERM);
                break;
            case Way::HangUp:
                ::kill(pid, SIGHUP);
                break;
            case Way::CloseTerminal:
                session.CloseTerminal();
                break;
        }
        // Well over the second the program takes at most, for a busy machine.
        ASSERT_TRUE(EndsWithin(pid, std::chrono::seconds(5))) << "state " << ProcessState(pid);
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent);
        std::cout << "[ " << endCase.Name << ": ended after " << took.count() << " ms ]\n";
        if (endCase.How == Way::CloseTerminal) continue;

        EXPECT_EQ(session.WaitForExit(), 255);
        ASSERT_TRUE(session.WaitForText("STATUS 255")) << session.Capture().AllText();
        EXPECT_FALSE(session.AlternateScreen());
        const CapturedScreen screen = session.Capture();
        EXPECT_EQ(screen.Text(9).substr(0, 9), "listing 9") << screen.AllText();
        EXPECT_EQ(screen.Text(10).substr(0, 6), "$ run ");
        EXPECT_EQ(screen.Text(12).substr(0, AbortedLine.size()), AbortedLine) << screen.AllText();
        EXPECT_EQ(screen.Text(13).substr(0, 10), "STATUS 255");
        EXPECT_TRUE(screen.CursorVisible);
    }
}

// A request the filesystem has taken and never answers holds even a killed process in the
// kernel until the filesystem goes: the program cannot end before that, but the user gets
// the terminal back with the closing line at once, and the program is gone with it.
TEST_F(HungFolder, ARequestThatIgnoresSignalsStillGivesTheTerminalBackAtOnce) {
    HangingMount::Options options;
    options.Interruptible = false;
    HangingMount mount(source_.Root().string(), options);
    ASSERT_TRUE(mount.Ready()) << mount.Reason();
    HeldProgram program(mount);
    ASSERT_NO_FATAL_FAILURE(program.Start(Command(true), work_.Root()));
    TmuxSession& session = program.Session();
    const int pid = program.Pid();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(session.WaitForText(std::string(AbortedLine), std::chrono::seconds(5)))
        << session.Capture().AllText();
    EXPECT_FALSE(session.AlternateScreen());
    const CapturedScreen screen = session.Capture();
    EXPECT_EQ(screen.Text(12).substr(0, AbortedLine.size()), AbortedLine) << screen.AllText();
    EXPECT_TRUE(screen.CursorVisible);
    mount.Stop();
    EXPECT_TRUE(EndsWithin(pid, std::chrono::seconds(10)));
    EXPECT_EQ(session.WaitForExit(), 255);
}

}  // namespace

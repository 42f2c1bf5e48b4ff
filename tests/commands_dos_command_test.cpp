// The DOS command on tagged files, run in process over a fixture drive with a real
// shell as the command interpreter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"

namespace fs = std::filesystem;

namespace {

// One drive C: one/a.txt, two/b.txt, three/c.txt, four/x~y.txt, z.txt. Sorted by name the
// list reads a, b, c, x~y, z.
class DosCommandRun : public ::testing::Test {
protected:
    // Each file but z.txt sits one folder below the root, so "../LOG" written from any of those
    // folders names the same LOG in the root, while a command run in the root itself must write
    // plain "LOG". gtest makes a new fixture for each test, so these files are there again even
    // after a test that removed them.
    void SetUp() override {
        Put("one/a.txt", "content of a\n");
        Put("two/b.txt", "content of b\n");
        Put("three/c.txt", "content of c\n");
        Put("four/x~y.txt", "content of x~y\n");
        Put("z.txt", "content of z\n");
    }
    void Put(const std::string& relative, const std::string& text) { drive_.Make(relative, text); }

    // Only builds the scenario and does not start it, so a test can still change Words or Program
    // before it calls RunScenario. The working directory is the root, which is where a command run
    // once, without a mark, leaves its LOG. comspec is the interpreter the program is told to use.
    [[nodiscard]] Scenario Run(std::vector<platform::PcKey> keys,
                               const std::string& comspec = "/bin/sh") const {
        Scenario s;
        s.Words = {"*.TXT"};
        s.Keys = std::move(keys);
        s.Environment = {{"VELK_DRIVES", drive_.Setting("C=@")}, {"COMSPEC", comspec}};
        s.WorkingDirectory = root_.string();
        return s;
    }

    // A LOG that was not created reads as an empty string, the same as an empty one; a test that
    // must tell the two apart checks fs::exists instead.
    [[nodiscard]] std::string Log() const {
        std::ifstream in(root_ / "LOG", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScratchFolder drive_{"velk-command"};
    // A reference into drive_, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    const fs::path& root_ = drive_.Root();
};

// more must not be keys itself, since insert may not be given iterators into the vector it grows.
void Add(std::vector<platform::PcKey>& keys, const std::vector<platform::PcKey>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
}

// Enter, the command typed over the offered one, Enter.
void AddCommand(std::vector<platform::PcKey>& keys, const std::string& command) {
    // The first Enter opens the command prompt and the last one accepts what was typed. Keys are
    // only appended, so a test can take keys.size() before or after this call as the index of the
    // next key.
    keys.push_back(KeyEnter);
    Add(keys, TypeText(command));
    keys.push_back(KeyEnter);
}

// The row that holds text, 0 when none does.
int RowWith(const platform::ScreenImage& screen, const std::string& text) {
    // Screen rows count from 1, which leaves 0 free to mean that no row holds the text.
    for (int row = 1; row <= 25; ++row)
        if (RowText(screen, row).find(text) != std::string::npos) return row;
    return 0;
}

// The blanks on both sides count: the tests compare 78 columns from column 1, so the notice must
// also have cleared the rest of its row.
const std::string ReturnLine =
    "                       Press any key to return to VELK...                     ";

TEST_F(DosCommandRun, RunsOncePerTaggedFileInListOrderEachInItsFolder) {
    // The sort comes first, so that the three tags fall on a, b and c, the first three rows of the
    // sorted list.
    std::vector<platform::PcKey> keys = {CharKey('S'), KeySpace, KeyDown, KeySpace, KeyDown, KeySpace};
    AddCommand(keys, "echo ~ $PWD >> ../LOG; rm ~");
    // The size before a key is pushed is that key's index, and ScreenAtKey at that index holds the
    // screen as the program waits for it. Here that is the screen with the notice, before Space
    // answers it.
    const std::size_t returnKey = keys.size();
    keys.push_back(KeySpace);
    const std::size_t browserKey = keys.size();
    keys.push_back(KeyEsc);

    const ScenarioResult result = RunScenario(Run(keys));
    ASSERT_EQ(result.ExitCode, 0);
    const std::string r = root_.string();
    EXPECT_EQ(Log(), "a.txt " + r + "/one\nb.txt " + r + "/two\nc.txt " + r + "/three\n");
    EXPECT_FALSE(fs::exists(root_ / "one/a.txt"));
    EXPECT_TRUE(fs::exists(root_ / "z.txt"));

    // The screens are indexed below, so a run that ended before reading its last key has to stop
    // the test here.
    ASSERT_GT(result.ScreenAtKey.size(), browserKey);
    const auto& executing = result.ScreenAtKey[returnKey];
    // Each name is put in with a blank after it: "echo ~ $PWD" becomes "echo c.txt  $PWD" with two
    // blanks, and the closing "rm ~" ends in one. The shell splits words on blanks, so the log
    // still has a single one between name and folder.
    const std::string lastRun = "EXECUTING:  echo c.txt  $PWD >> ../LOG; rm c.txt ";
    EXPECT_EQ(TextAt(executing, 1, 1, static_cast<int>(lastRun.size())), lastRun) << Dump(executing);
    // rm prints nothing: the output left the cursor on row 3, the notice goes below it.
    EXPECT_EQ(TextAt(executing, 4, 1, 78), ReturnLine) << Dump(executing);

    // The three entries left the list; the bar is back on the first entry.
    const auto& browser = result.ScreenAtKey[browserKey];
    // The count of files: five found, less the three removed.
    EXPECT_EQ(TextAt(browser, 8, 58, 1), "2") << Dump(browser);
    EXPECT_NE(RowText(browser, 9).find("x~y.txt"), std::string::npos) << Dump(browser);
    EXPECT_NE(RowText(browser, 10).find("z.txt"), std::string::npos) << Dump(browser);
    EXPECT_EQ(RowWith(browser, "a.txt"), 0) << Dump(browser);
}

TEST_F(DosCommandRun, RunsOnceWhereTheModeSays) {
    const std::string r = root_.string();
    // expected is the whole log. The commands append with >>, so a command run once too often
    // would show as an extra line and not go unseen.
    const struct {
        const char* what;
        std::vector<platform::PcKey> before;
        std::string command;
        std::string expected;
    } cases[] = {
        {"tags and no mark: once, in the current folder",
         {CharKey('S'), CharKey('T')},
         "pwd >> LOG",
         r + "\n"},
        {"no tag: the entry under the bar", {CharKey('S'), KeyDown}, "cat ~ >> ../LOG", "content of b\n"},
        {"two marks", {CharKey('S'), KeyDown}, "echo ~ ~ >> ../LOG", "b.txt b.txt\n"},
        {"a name holding a mark is put in as it is",
         {CharKey('S'), KeyEnd, KeyUp},
         "echo ~ >> ../LOG",
         "x~y.txt\n"},
        // The keyboard gives CP437 (82h is "é"); the shell gets the host's UTF-8.
        {"typed accents reach the shell as UTF-8, plain", {}, "echo caf\x82 >> LOG", "caf\xC3\xA9\n"},
        {"typed accents reach the shell as UTF-8, per file",
         {CharKey('S'), KeyDown},
         "echo \x82 ~ >> ../LOG",
         "\xC3\xA9 b.txt\n"},
    };
    for (const auto& c : cases) {
        // The cases share one root, and >> would otherwise add to the log of the case before.
        fs::remove(root_ / "LOG");
        std::vector<platform::PcKey> keys = c.before;
        AddCommand(keys, c.command);
        // Space answers the return notice, Esc then leaves the browser.
        Add(keys, {KeySpace, KeyEsc});
        const ScenarioResult result = RunScenario(Run(keys));
        EXPECT_EQ(result.ExitCode, 0) << c.what;
        EXPECT_EQ(Log(), c.expected) << c.what;
    }
}

TEST_F(DosCommandRun, OffersTheLastCommandAndTreatsBlanksAsEsc) {
    std::vector<platform::PcKey> keys;
    AddCommand(keys, "echo one >> LOG");
    keys.push_back(KeySpace);
    keys.push_back(KeyEnter);
    const std::size_t offered = keys.size();
    keys.push_back(KeyEnter);  // accepted as offered
    keys.push_back(KeySpace);
    AddCommand(keys, "echo two >> LOG");  // typing replaces the offered text
    keys.push_back(KeySpace);
    // Index of the Enter that opens the prompt, so its screen is the browser just before the blank
    // command.
    const std::size_t beforeBlanks = keys.size();
    AddCommand(keys, "   ");
    // Index of the next Enter, read once the blank command has been accepted. No Space stands
    // between the two, because nothing ran and there is no return notice to answer.
    const std::size_t afterBlanks = keys.size();
    keys.push_back(KeyEnter);
    const std::size_t offeredAgain = keys.size();
    // The first Esc closes the prompt, the second ends the program.
    keys.push_back(KeyEsc);
    keys.push_back(KeyEsc);

    const ScenarioResult result = RunScenario(Run(keys));
    ASSERT_EQ(result.ExitCode, 0);
    // Three runs: typed, accepted as offered, typed anew. The blanks add no line.
    EXPECT_EQ(Log(), "one\none\ntwo\n");
    ASSERT_GT(result.ScreenAtKey.size(), offeredAgain);
    EXPECT_EQ(TextAt(result.ScreenAtKey[offered], 24, 25, 15), "echo one >> LOG");
    // Blanks only: the browser screen comes back as it was and the command stays.
    EXPECT_EQ(result.ScreenAtKey[afterBlanks], result.ScreenAtKey[beforeBlanks]);
    EXPECT_EQ(TextAt(result.ScreenAtKey[offeredAgain], 24, 25, 15), "echo two >> LOG");
}

// Typed in Cyrillic, 87 bytes: the shell gets it as UTF-8, and the command offered next
// is the whole of it.
TEST_F(DosCommandRun, ACommandInAnyScriptReachesTheShellAndIsKeptWhole) {
    // Two bytes a letter give 76, and "echo " and " >>LOG" add 5 and 6: 87 bytes but only 49
    // characters, so a limit counted in the wrong unit would cut the text.
    std::string letters;
    for (int i = 0; i < 38; ++i) letters += "\xd0\x96";  // Ж
    std::vector<platform::PcKey> keys = {KeyEnter};
    Add(keys, TypeHostText("echo " + letters + " >>LOG"));
    // The command runs twice, the second time as offered without any typing. A shortened copy
    // would therefore show in the second line of the log.
    Add(keys, {KeyEnter, KeySpace, KeyEnter, KeyEnter, KeySpace, KeyEsc});
    const ScenarioResult result = RunScenario(Run(keys));
    ASSERT_EQ(result.ExitCode, 0);
    EXPECT_EQ(Log(), letters + "\n" + letters + "\n");
}

TEST_F(DosCommandRun, AMarkWhereNoNameCanStandRunsNothingAndKeepsTheCommand) {
    const std::string refused = "       ~ cannot stand there: command not run.  Press any key...       ";
    const std::string needsShell = "     ~ needs COMSPEC to be a POSIX shell: not run.  Press any key...  ";
    // notice is a reference to one of the two strings above, which must outlive the table.
    const struct {
        const char* what;
        std::vector<platform::PcKey> before;
        std::string command;
        std::string comspec;
        const std::string& notice;
    } cases[] = {
        {"arithmetic, for the entry under the bar", {}, "echo $((~)) >> LOG", "/bin/sh", refused},
        // Arithmetic anywhere: the name could reach it as $1.
        {"arithmetic elsewhere, for the tagged files",
         {CharKey('T')},
         "echo ~ $(($1)) >> ../LOG",
         "/bin/sh",
         refused},
        {"a shell outside the family", {}, "echo ~ >> ../LOG", "/usr/bin/fish", needsShell},
        {"not a shell at all", {CharKey('T')}, "echo ~ >> ../LOG", "/usr/bin/env", needsShell},
    };
    for (const auto& c : cases) {
        std::vector<platform::PcKey> keys = c.before;
        const std::size_t beforeEnter = keys.size();
        AddCommand(keys, c.command);
        // Index of the Space that dismisses the refusal. The browser must be back at the key after
        // it, and the Enter there opens the prompt again with the refused command in it.
        const std::size_t noticeKey = keys.size();
        keys.push_back(KeySpace);
        const std::size_t browserKey = keys.size();
        keys.push_back(KeyEnter);
        const std::size_t offeredKey = keys.size();
        Add(keys, {KeyEsc, KeyEsc});

        const ScenarioResult result = RunScenario(Run(keys, c.comspec));
        EXPECT_EQ(result.ExitCode, 0) << c.what;
        // LOG is not removed between the cases, since none of them may create it; one that did
        // would make the later ones fail as well.
        EXPECT_FALSE(fs::exists(root_ / "LOG")) << c.what;
        ASSERT_GT(result.ScreenAtKey.size(), offeredKey) << c.what;
        const auto& shown = result.ScreenAtKey[noticeKey];
        EXPECT_EQ(TextAt(shown, 24, 6, 70), c.notice) << c.what << "\n" << Dump(shown);
        EXPECT_TRUE(AttrsAre(shown, 24, 6, 70, 4)) << c.what;
        // The browser as it was before Enter, and the refused command offered to be mended.
        EXPECT_EQ(result.ScreenAtKey[browserKey], result.ScreenAtKey[beforeEnter]) << c.what;
        EXPECT_EQ(TextAt(result.ScreenAtKey[offeredKey], 24, 25, static_cast<int>(c.command.size())),
                  c.command)
            << c.what;
    }
    // Without a mark any interpreter runs the command as before.
    if (access("/usr/bin/fish", X_OK) != 0) GTEST_SKIP() << "fish is not installed";
    // Reached only where fish can be executed; the refusals above have been checked by then.
    std::vector<platform::PcKey> keys;
    AddCommand(keys, "echo plain >> LOG");
    Add(keys, {KeySpace, KeyEsc});
    EXPECT_EQ(RunScenario(Run(keys, "/usr/bin/fish")).ExitCode, 0);
    EXPECT_EQ(Log(), "plain\n");
}

TEST_F(DosCommandRun, ALineLongerThanTwoRowsIsRunWholeAndNotWrittenOver) {
    // 204 characters with the extension, enough to carry the command line past two rows of 80.
    const std::string name = std::string(200, 'n') + ".txt";
    Put("four/" + name, "long\n");
    std::vector<platform::PcKey> keys;
    AddCommand(keys, "echo ~ >> ../LOG");
    const std::size_t returnKey = keys.size();
    Add(keys, {KeySpace, KeyEsc});
    Scenario s = Run(keys);
    // This pattern lists the long name alone, so the bar is on it without a key being pressed.
    s.Words = {"N*.TXT"};
    const ScenarioResult result = RunScenario(s);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(Log(), name + "\n");
    ASSERT_GT(result.ScreenAtKey.size(), returnKey);
    // The numbers: the label and "echo " take 17 columns, leaving 63 of 80 on row 1; 200 - 63 - 80
    // leaves 57 n for row 3, and ".txt" with the 13 characters after it makes the 74 columns
    // compared.
    const auto& screen = result.ScreenAtKey[returnKey];
    // "EXECUTING:  echo " and 63 n on row 1, 80 on row 2, the rest on row 3: the output
    // starts on row 4, the notice below it.
    EXPECT_EQ(TextAt(screen, 3, 1, 74), std::string(57, 'n') + ".txt  >> ../LOG  ") << Dump(screen);
    EXPECT_EQ(TextAt(screen, 5, 1, 78), ReturnLine) << Dump(screen);
}

TEST_F(DosCommandRun, AMissingInterpreterRunsNothingAndTheProgramGoesOn) {
    std::vector<platform::PcKey> keys;
    AddCommand(keys, "touch MARK");
    const std::size_t returnKey = keys.size();
    Add(keys, {KeySpace, KeyEsc});
    const ScenarioResult result = RunScenario(Run(keys, root_.string() + "/no-such-shell"));
    EXPECT_EQ(result.ExitCode, 0);
    // touch would leave MARK if some other interpreter had been started in place of the missing
    // one.
    EXPECT_FALSE(fs::exists(root_ / "MARK"));
    ASSERT_GT(result.ScreenAtKey.size(), returnKey);
    EXPECT_EQ(TextAt(result.ScreenAtKey[returnKey], 1, 1, 22), "EXECUTING:  touch MARK");
    EXPECT_EQ(TextAt(result.ScreenAtKey[returnKey], 4, 1, 78), ReturnLine);
}

TEST_F(DosCommandRun, AFolderThatCannotBeEnteredIsAFaultBeforeAnythingRunsThere) {
    std::vector<platform::PcKey> keys = {CharKey('S'), KeySpace, KeyDown, KeySpace};
    // The run for a.txt removes the folder of b.txt.
    AddCommand(keys, "rm -r ../two; echo ~ >> ../LOG");
    const ScenarioResult result = RunScenario(Run(keys));
    EXPECT_EQ(result.ExitCode, 3);
    // b.txt is absent from the log: its command was not run from some other folder instead, where
    // "../LOG" could still have been written.
    EXPECT_EQ(Log(), "a.txt\n");
}

TEST_F(DosCommandRun, RemovingEveryFileEndsTheProgram) {
    std::vector<platform::PcKey> keys = {CharKey('T')};
    AddCommand(keys, "rm ~");
    // Answers the return notice. The list is empty after that, so the message comes next and its
    // key is the last one given: no Esc is needed to leave.
    keys.push_back(KeySpace);
    const std::size_t messageKey = keys.size();
    keys.push_back(KeySpace);
    const ScenarioResult result = RunScenario(Run(keys));
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_GT(result.ScreenAtKey.size(), messageKey);
    EXPECT_EQ(TextAt(result.ScreenAtKey[messageKey], 14, 11, 18), "All files removed!");
    EXPECT_EQ(result.ScreenAtKey.size(), messageKey + 1);  // no key read after the message
}

TEST_F(DosCommandRun, ExecutingScreenColoursFollowTheDeliverableAndTheMode) {
    // label is the attribute of columns 1 to 12, "EXECUTING:  ", line that of the command from
    // column 13, and notice that of the return notice. In the VelkMono rows a command with a mark
    // is 7 throughout, tagged file or not, while one without a mark keeps 9 and 3 and only its
    // notice turns 7.
    const struct {
        Deliverable program;
        std::vector<platform::PcKey> before;
        std::string command;
        std::uint8_t label, line, notice;
    } cases[] = {
        {Deliverable::Velk, {KeySpace}, "true ~", 9, 3, 4},
        {Deliverable::Velk, {}, "true", 9, 3, 4},
        {Deliverable::VelkMono, {KeySpace}, "true ~", 7, 7, 7},
        {Deliverable::VelkMono, {}, "true ~", 7, 7, 7},
        {Deliverable::VelkMono, {}, "true", 9, 3, 7},
        {Deliverable::VelkColor, {KeySpace}, "true ~", 9, 3, 4},
    };
    for (const auto& c : cases) {
        std::vector<platform::PcKey> keys = c.before;
        AddCommand(keys, c.command);
        const std::size_t returnKey = keys.size();
        Add(keys, {KeySpace, KeyEsc});
        Scenario s = Run(keys);
        s.Program = c.program;
        const ScenarioResult result = RunScenario(s);
        const std::string what = std::to_string(static_cast<int>(c.program)) + " " + c.command;
        ASSERT_GT(result.ScreenAtKey.size(), returnKey) << what;
        const auto& screen = result.ScreenAtKey[returnKey];
        EXPECT_TRUE(AttrsAre(screen, 1, 1, 12, c.label)) << what << "\n" << Dump(screen);
        EXPECT_EQ(AttrAt(screen, 1, 13), c.line) << what;
        // true prints nothing, so the notice stands on row 4, as it does after any short command
        // without output.
        EXPECT_TRUE(AttrsAre(screen, 4, 1, 78, c.notice)) << what;
    }
}

}  // namespace

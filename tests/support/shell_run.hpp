// Shells run as the program runs them for a file (SHELL -c LINE velk NAME), for the tests
// and the fuzz target: which shells of the POSIX family are installed, and one run in a
// process group of its own, with a time limit, that tells what it left running.
#pragma once

#include <string>
#include <vector>

struct PosixShell {
    std::string Label;
    std::vector<std::string> Command;  // the program and the words before "-c"
    bool KnowsAnsiQuotes;              // reads $'...' with escapes
};

// The first of /bin, /usr/bin, /usr/local/bin that holds the program; empty when none does.
std::string FindProgram(const std::string& name);

// sh, dash, bash, zsh, mksh, ksh93, busybox ash, yash and posh, those installed; the labels
// of the others go to missing.
std::vector<PosixShell> InstalledPosixShells(std::vector<std::string>* missing = nullptr);

struct GroupRun {
    bool TimedOut = false;
    bool LeftProcesses = false;  // the group still ran after the shell ended (it is killed)
};

// Runs words (words[0] a path) in folder, input from /dev/null, output and errors to the
// files, in a process group of its own; the group is killed after seconds. May be called
// from several threads.
GroupRun RunInGroup(const std::vector<std::string>& words, const std::string& folder, const std::string& out,
                    const std::string& err, int seconds);

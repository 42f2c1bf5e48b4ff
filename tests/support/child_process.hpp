// A piece of a test run in a forked child process, for what must not touch the test's own
// process (a private mount namespace, another user id): its text comes back through a pipe.
#pragma once

#include <functional>
#include <string>

struct ChildOutcome {
    std::string Report;  // what the body returned
    int ExitCode;        // 0 when the report was sent; the body's own code when it ended itself; -1 abnormal
};

// Runs body in a child process. The body may end the child itself (for example _exit(77)
// to say the test cannot run here); otherwise its returned text is sent back.
ChildOutcome RunInChild(const std::function<std::string()>& body);

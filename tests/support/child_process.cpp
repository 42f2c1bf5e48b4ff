// Forked test bodies and their report through a pipe.
#include "support/child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

// Forks, runs the body in the child and carries its text back through a pipe. The child exits with
// 0 only when the whole report was written, else with 1.
ChildOutcome RunInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return {"no pipe", -1};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {"no fork", -1};
    }
    if (child == 0) {
        ::close(channel[0]);
        const std::string report = body();
        const bool sent =
            ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    // Read to the end before waiting: a report larger than the pipe holds would otherwise leave
    // the child stuck writing and this side stuck in waitpid.
    for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {report, -1};
    return {report, WEXITSTATUS(status)};
}

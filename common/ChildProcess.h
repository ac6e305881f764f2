#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Runs a helper program that must not be trusted to finish: it gets its input
// on standard input, answers on standard output, and is killed when it takes
// too long or says too much. No Qt here: the desktop program waits for it from
// a worker thread, the command-line converter on its own thread.
namespace kolvara {

struct ChildRequest {
    std::string program;                       // a path; the search path is not used
    std::vector<std::string> args;             // after the program's own name
    std::string_view input;                    // written to standard input, then closed
    std::chrono::milliseconds timeout{10000};  // wall clock, from the start
    size_t maxOutput = 0;                      // more than this on standard output kills the child
    bool keepStderr = false;                   // otherwise standard error goes to /dev/null
    // Given to the child as descriptors 3, 4, ... in this order; the caller
    // keeps its own.
    std::vector<int> passFds;
    // When one of these descriptors becomes readable (an eventfd or a pipe
    // that is written or closed), the child is killed and the run ends as
    // kCancelled.
    std::vector<int> cancelFds;
};

struct ChildResult {
    enum class End {
        kExited,         // exited by itself; exitCode holds its status
        kSignalled,      // killed by a signal (a crash, a resource limit); signal holds it
        kTimedOut,       // still running at the timeout: killed
        kTooMuchOutput,  // wrote more than maxOutput, or the reader refused it: killed
        kNotStarted,     // the program could not be started
        kCancelled,      // one of cancelFds became readable: killed
    };
    End end = End::kNotStarted;
    int exitCode = 0;
    int signal = 0;
    std::chrono::milliseconds elapsed{0};
};

// Hands a piece of the child's standard output on; returns false to stop the
// child (it is killed and the run ends as kTooMuchOutput).
using ChildOutputSink = std::function<bool(std::string_view piece)>;

// Starts the program in a process group of its own, with no file descriptors
// but standard input, output and error and those of passFds; writes the input while reading the
// output, so neither side can block the other; and returns once the child has
// ended and been reaped. Whatever happens, the whole group is killed before
// the child is reaped, so nothing of it outlives the call. Safe to call from
// any thread; it blocks the calling thread for at most the timeout (plus the
// moment a kill takes), and returns at once when one of cancelFds becomes readable.
ChildResult RunChild(const ChildRequest& request, const ChildOutputSink& onOutput);

}  // namespace kolvara

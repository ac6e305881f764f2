#pragma once

// What the threads of this process are doing, read from /proc: lets a test act
// while a thread waits (for the network, say) rather than while it computes,
// so that what it measures is the reaction to it and not the computation.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kolvara::test {

// The scheduling state of one thread of this process ('R' running, 'S'
// sleeping, ...), or 0 when it is gone.
inline char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');  // the name may hold blanks and brackets
    return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
}

// The threads of this process with this name (as the thread set it, at most 15 bytes).
inline std::vector<pid_t> ThreadsNamed(const std::string& name) {
    std::vector<pid_t> tids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string comm_name;
        std::getline(comm, comm_name);
        if (comm_name == name)
            tids.push_back(static_cast<pid_t>(std::stoi(task.path().filename())));
    }
    return tids;
}

// True once every thread of tids sleeps in ten looks 10 ms apart, in a row;
// false when that has not happened within the time-out.
inline bool WaitUntilAsleep(const std::vector<pid_t>& tids,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int asleep = 0;
    while (asleep < 10) {
        if (tids.empty() || std::chrono::steady_clock::now() >= deadline) return false;
        bool all = true;
        for (const pid_t tid : tids) all = all && ThreadState(tid) == 'S';
        asleep = all ? asleep + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kolvara::test

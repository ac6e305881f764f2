#pragma once

#include <cstdint>

// What a process that reads untrusted files does to itself before it reads
// them: resource limits, then a system call filter. Both hold until the
// process ends and pass to its threads.
// Set in a build with AddressSanitizer (GCC or clang), which reserves far more
// address space than any limit on it would allow.
#if defined(__SANITIZE_ADDRESS__)
#define KOLVARA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLVARA_ADDRESS_SANITIZER 1
#endif
#endif

namespace kolvara {

struct ProcessLimits {
    int cpuSeconds = 10;        // SIGXCPU at this many seconds of CPU time, SIGKILL a second later
    uint64_t addressSpace = 0;  // bytes of address space; 0 leaves it unlimited
    int openFiles = 64;         // file descriptors
};

// Applies the limits, and forbids writing any file (RLIMIT_FSIZE 0) and core
// dumps. False when one of them could not be set.
bool LimitThisProcess(const ProcessLimits& limits);

// Ends this process (SIGKILL) when the process that started it ends (strictly
// the thread that started it: RunChild keeps that thread waiting until the
// child has ended). False when that has already happened.
bool DieWithParent();

// From here on the process cannot open network connections, start programs,
// make processes (threads are allowed), open files for writing, create,
// change or remove files, or trace or signal other processes; those calls
// fail with EPERM. Reading files (fonts) and writing to the descriptors it
// already has stay allowed. False when the filter could not be installed.
bool RestrictSystemCalls();

}  // namespace kolvara

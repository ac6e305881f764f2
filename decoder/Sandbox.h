#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the decoder helper does to itself before it looks at a picture's
// bytes: resource limits, a session of its own, file access narrowed to a few
// folders read-only (Landlock), and a system call filter that allows only
// what the decoders need. All of it holds until the process ends and passes
// to its threads.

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
    uint64_t fileBytes = 0;     // the most a file may be written to (RLIMIT_FSIZE)
};

// Applies the limits, and forbids core dumps and, with fileBytes 0, writing
// any file. False when one of them could not be set.
bool LimitThisProcess(const ProcessLimits& limits);

// Ends this process (SIGKILL) when the process that started it ends (strictly
// the thread that started it: RunChild keeps that thread waiting until the
// child has ended). False when that has already happened.
bool DieWithParent();

struct SandboxPolicy {
    // Folders whose files and subfolders may be read (fonts, Qt's data).
    // Nothing else can be opened; with none, no file at all.
    std::vector<std::string> readableFolders;
    // The pixel memory file, which the helper writes through a mapping (no
    // system call writes it), -1 for none. In a sanitizer build the
    // descriptors above it are the sanitizers' own pipes, which may be written.
    int pixelFd = -1;
};

enum class SandboxResult {
    kFull,         // everything in place
    kNoFileRules,  // the kernel lacks Landlock: the folders could not be
                   // narrowed, so files stay readable (never writable)
    kFailed,       // something could not be set up: decode nothing
};

// Leaves the terminal's session, narrows file access (Landlock, where the
// kernel has it: the readable folders only, no network, no signals or
// sockets out of the sandbox) and installs the system call filter: no
// network, no new processes or programs, no file writes or changes, no
// signals or scheduling changes to other processes, no System V or POSIX
// IPC, ioctl for the terminal query of the C library only, writes to
// standard output and error only, no executable memory. Refused calls fail
// with EPERM. Everything the process needs later (libraries, plugins, fonts
// listed) must be loaded before.
SandboxResult EnterSandbox(const SandboxPolicy& policy);

}  // namespace kolvara

#pragma once

#include <string_view>

namespace kolvara {

// Tries, from inside the sandbox, one of the things it must keep a hostile
// decoder from doing: 0 when that was refused, 1 when it worked, 2 for a probe
// of no known name. argument names the file for the file probes.
//   read-file     open the file for reading
//   write-file    create the file and write to it
//   tiocsti       push a key into the terminal at descriptor 5, then /dev/tty
//   signal-parent queue a signal to the parent process
//   limit-parent  lower the parent's limits or its priority, or move it to
//                 other processors
//   socket        open a network or a local socket
//   sysv-shm      make a System V shared memory segment
//   fork          start a process
//   exec          run a program
int RunSandboxProbe(std::string_view probe, const char* argument);

}  // namespace kolvara

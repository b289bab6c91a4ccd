// What the POSIX start-up needs of the POSIX services beyond platform.h.
#pragma once

namespace platform {

// Makes writes to a closed pipe fail instead of ending the program, and
// remembers how SIGPIPE was handled so that the command starts with that.
void ignore_broken_pipe();

}  // namespace platform

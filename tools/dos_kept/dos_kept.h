// The check that the parts of KESTO.EXE kept while its command runs refer to
// nothing in the memory given back (src/platform/dos/dos.ld): host code, run by
// the build on the linked ELF file and objdump's listing of it.
#pragma once

#include <cstdint>
#include <string>

namespace dos_kept {

// Where control goes after an instruction.
enum class flow {
    next,     // to the instruction after it
    branch,   // to its target or to the instruction after it
    jump,     // to its target
    call,     // to its target, and back to the instruction after it
    ret,      // back to where its function was called from
    unknown,  // where the listing does not say: through a register or
              // memory, or into another segment
};

struct instruction {
    std::uint32_t address;
    flow kind;
    std::uint32_t target;  // of a branch, jump or call
};

// Reads one line of objdump's listing of 16-bit code (objdump -d -w
// --no-show-raw-insn -m i8086) into an instruction. False for a line that
// holds none: a heading, a blank line, the "..." of a run of zeros.
bool read_instruction(const std::string &line, instruction &read);

}  // namespace dos_kept

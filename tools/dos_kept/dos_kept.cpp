// Reading objdump's listing of the DOS program, an instruction a line.
#include "dos_kept.h"

#include <cstdlib>
#include <sstream>

namespace dos_kept {
namespace {

// Prefixes objdump writes as words of their own, before the mnemonic.
bool is_prefix(const std::string &word)
{
    static const char *const prefixes[] = {"cs",     "ds",     "es",     "ss",     "fs",      "gs",
                                           "data16", "data32", "addr16", "addr32", "rep",     "repz",
                                           "repe",   "repnz",  "repne",  "lock",   "notrack", "bnd"};
    for (const char *prefix : prefixes)
        if (word == prefix)
            return true;
    return false;
}

bool starts_with(const std::string &text, const char *start)
{
    return text.rfind(start, 0) == 0;
}

// The flow of mnemonic, whose operand is given: a direct target is a number,
// anything else (an operand with "*", a far target "seg,off") is unknown.
flow flow_of(const std::string &mnemonic, bool direct)
{
    if (starts_with(mnemonic, "ret"))
        return flow::ret;
    if (starts_with(mnemonic, "lret") || starts_with(mnemonic, "iret") || starts_with(mnemonic, "lcall") ||
        starts_with(mnemonic, "ljmp"))
        return flow::unknown;
    const bool call = starts_with(mnemonic, "call");
    const bool jump = starts_with(mnemonic, "jmp");
    const bool branch = !call && !jump && (mnemonic[0] == 'j' || starts_with(mnemonic, "loop"));
    if (!call && !jump && !branch)
        return flow::next;
    if (!direct)
        return flow::unknown;
    return call ? flow::call : jump ? flow::jump : flow::branch;
}

}  // namespace

bool read_instruction(const std::string &line, instruction &read)
{
    const std::string::size_type colon = line.find(":\t");
    if (colon == std::string::npos)
        return false;
    char *end;
    read.address = static_cast<std::uint32_t>(std::strtoul(line.c_str(), &end, 16));
    if (end == line.c_str() || end != line.c_str() + colon)
        return false;
    std::istringstream words(line.substr(colon + 2));
    std::string mnemonic, operand;
    while (words >> mnemonic && is_prefix(mnemonic)) { }
    if (mnemonic.empty())
        return false;
    words >> operand;
    read.target = static_cast<std::uint32_t>(std::strtoul(operand.c_str(), &end, 16));
    const bool direct = !operand.empty() && *end == '\0';
    read.kind = flow_of(mnemonic, direct);
    return true;
}

}  // namespace dos_kept

// dos_kept OBJDUMP PROGRAM.elf RETRY_ENTRY: fails, naming each place, when
// a part of the DOS program that stays in memory while its command runs
// refers to memory that the program gives back to DOS before it starts the
// command (src/platform/dos/dos.ld). The ELF file must keep its relocations
// (ld -q); OBJDUMP lists its code.
//
// Only what can run once the command has ended matters: the code reached
// from command_ended, the label behind the exec in run_program, through
// jumps, calls and returns, and all kept data. The resident part is kept in
// every run, the retry part only under -R; the core calls the functions
// whose names begin with RETRY_ENTRY only in such a run (platform.h:
// await_take_out), so a run without -R does not follow calls of them. A
// reference is good when it lands in the program segment prefix, in a part
// kept in that run or its stack, or is an absolute symbol (an address used
// as a number, such as the end of a part).
#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos_kept.h"

namespace {

using dos_kept::flow;
using dos_kept::instruction;
using address = std::uint32_t;

// Where the image begins, behind the program segment prefix.
constexpr address IMAGE_START = 0x100;

// --- The ELF file -----------------------------------------------------------

struct symbol {
    std::string name;
    address value;
    address size;
    unsigned char type;
    std::uint16_t section;
};

// A place that the linker filled in with an address.
struct reference {
    address site;
    address target;
    bool relative;  // a jump or call to the target
    bool absolute;  // to an absolute symbol
};

struct elf_file {
    std::vector<unsigned char> bytes;
    std::vector<Elf32_Shdr> sections;
    std::vector<symbol> symbols;
    std::vector<reference> references;
};

template <typename T>
bool read_at(const elf_file &elf, std::size_t offset, T &value)
{
    if (offset > elf.bytes.size() || elf.bytes.size() - offset < sizeof value)
        return false;
    std::memcpy(&value, elf.bytes.data() + offset, sizeof value);
    return true;
}

// The little-endian number of size bytes at offset.
std::uint32_t number_at(const elf_file &elf, std::size_t offset, int size)
{
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;)
        value = value << 8 | (offset + i < elf.bytes.size() ? elf.bytes[offset + i] : 0);
    return value;
}

bool read_symbols(elf_file &elf, const Elf32_Shdr &table)
{
    if (table.sh_link >= elf.sections.size())
        return false;
    const Elf32_Shdr &names = elf.sections[table.sh_link];
    for (address at = 0; at + sizeof(Elf32_Sym) <= table.sh_size; at += sizeof(Elf32_Sym)) {
        Elf32_Sym entry;
        if (!read_at(elf, table.sh_offset + at, entry) || entry.st_name >= names.sh_size)
            return false;
        const char *name = reinterpret_cast<const char *>(elf.bytes.data() + names.sh_offset + entry.st_name);
        const auto type = static_cast<unsigned char>(ELF32_ST_TYPE(entry.st_info));
        elf.symbols.push_back({name, entry.st_value, entry.st_size, type, entry.st_shndx});
    }
    return true;
}

// The relocations that 16-bit code holds: each fills in a field of a size,
// with an address or, relative, with the distance from the field's end.
struct relocation_kind {
    unsigned type;
    int size;
    bool relative;
};
constexpr relocation_kind RELOCATION_KINDS[] = {
    {R_386_32, 4, false}, {R_386_16, 2, false}, {R_386_PC32, 4, true}, {R_386_PC16, 2, true}};

// Reads the relocations of one section; what they point to is taken from
// the section's bytes, which the linker has filled in.
bool read_relocations(elf_file &elf, const Elf32_Shdr &table)
{
    if (table.sh_info >= elf.sections.size())
        return false;
    const Elf32_Shdr &filled = elf.sections[table.sh_info];
    for (address at = 0; at + sizeof(Elf32_Rel) <= table.sh_size; at += sizeof(Elf32_Rel)) {
        Elf32_Rel entry;
        if (!read_at(elf, table.sh_offset + at, entry))
            return false;
        const relocation_kind *kind = nullptr;
        for (const relocation_kind &known : RELOCATION_KINDS)
            if (known.type == ELF32_R_TYPE(entry.r_info))
                kind = &known;
        if (kind == nullptr) {
            std::fprintf(stderr, "dos_kept: relocation of type %u at %x not known\n", ELF32_R_TYPE(entry.r_info),
                         entry.r_offset);
            return false;
        }
        const std::uint32_t field = number_at(elf, filled.sh_offset + (entry.r_offset - filled.sh_addr), kind->size);
        const std::uint32_t mask = kind->size == 4 ? 0xFFFFFFFF : 0xFFFF;
        const address target = kind->relative ? (entry.r_offset + kind->size + field) & mask : field;
        const std::size_t index = ELF32_R_SYM(entry.r_info);
        const bool absolute = index < elf.symbols.size() && elf.symbols[index].section == SHN_ABS;
        elf.references.push_back({entry.r_offset, target, kind->relative, absolute});
    }
    return true;
}

bool read_elf(const char *path, elf_file &elf)
{
    std::ifstream in(path, std::ios::binary);
    elf.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Elf32_Ehdr header;
    if (!read_at(elf, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_machine != EM_386)
        return false;
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr section;
        if (!read_at(elf, header.e_shoff + i * sizeof section, section))
            return false;
        elf.sections.push_back(section);
    }
    for (const Elf32_Shdr &section : elf.sections)
        if (section.sh_type == SHT_SYMTAB && !read_symbols(elf, section))
            return false;
    for (const Elf32_Shdr &section : elf.sections)
        if (section.sh_type == SHT_REL && !read_relocations(elf, section))
            return false;
    return !elf.symbols.empty();
}

// --- The program ------------------------------------------------------------

struct function {
    address start;
    address end;
};

struct program {
    elf_file elf;
    std::map<address, instruction> code;  // every instruction objdump lists
    std::map<address, address> next;      // where each one's successor begins
    std::map<address, function> functions;
    address resident_end, stack_top, retry_end, command_ended;
    std::string retry_entry;
};

std::string demangled(const std::string &name)
{
    int status;
    char *plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    const std::string result = status == 0 ? plain : name;
    std::free(plain);
    return result;
}

// The value of the symbol name, which dos.ld or dos.cpp defines.
bool find_symbol(const program &p, const char *name, address &value)
{
    for (const symbol &s : p.elf.symbols)
        if (s.name == name) {
            value = s.value;
            return true;
        }
    std::fprintf(stderr, "dos_kept: the program defines no %s\n", name);
    return false;
}

bool read_listing(const char *objdump, const char *path, program &p)
{
    const std::string command = std::string("'") + objdump + "' -d -w -m i8086 --no-show-raw-insn '" + path + "'";
    FILE *listing = popen(command.c_str(), "r");
    if (listing == nullptr)
        return false;
    char line[1024];
    address last = 0;
    bool any = false;
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        instruction read;
        if (!dos_kept::read_instruction(line, read))
            continue;
        if (any)
            p.next[last] = read.address;
        p.code[read.address] = read;
        last = read.address;
        any = true;
    }
    return pclose(listing) == 0 && any;
}

bool read_program(const char *objdump, const char *path, program &p)
{
    if (!read_elf(path, p.elf)) {
        std::fprintf(stderr, "dos_kept: %s is no ELF file of i386 code with symbols\n", path);
        return false;
    }
    for (const symbol &s : p.elf.symbols)
        if (s.type == STT_FUNC && s.size > 0)
            p.functions[s.value] = {s.value, s.value + s.size};
    if (!read_listing(objdump, path, p)) {
        std::fprintf(stderr, "dos_kept: %s cannot list %s\n", objdump, path);
        return false;
    }
    return find_symbol(p, "resident_end", p.resident_end) && find_symbol(p, "stack_top", p.stack_top) &&
           find_symbol(p, "retry_end", p.retry_end) && find_symbol(p, "command_ended", p.command_ended);
}

// The function that holds the address, or null.
const function *function_at(const program &p, address at)
{
    auto after = p.functions.upper_bound(at);
    if (after == p.functions.begin())
        return nullptr;
    const function &f = std::prev(after)->second;
    return at < f.end ? &f : nullptr;
}

// The instruction that holds the byte at address, or null.
const instruction *instruction_at(const program &p, address at)
{
    auto after = p.code.upper_bound(at);
    return after == p.code.begin() ? nullptr : &std::prev(after)->second;
}

bool is_retry_entry(const program &p, address at)
{
    for (const symbol &s : p.elf.symbols)
        if (s.type == STT_FUNC && s.value == at && s.name.rfind(p.retry_entry, 0) == 0)
            return true;
    return false;
}

// --- Parts and runs ---------------------------------------------------------

enum class part { prefix, resident, stack, retry, given_back };

part part_of(const program &p, address at)
{
    if (at < IMAGE_START)
        return part::prefix;
    if (at < p.resident_end)
        return part::resident;
    if (at < p.stack_top)
        return part::stack;
    return at < p.retry_end ? part::retry : part::given_back;
}

struct run {
    bool retry;  // the retry part is kept
    const char *when;
};
constexpr run RUNS[] = {{false, "in every run"}, {true, "under -R"}};

bool kept(const run &r, part where)
{
    return where != part::given_back && (where != part::retry || r.retry);
}

std::string in_hex(address value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", value);
    return digits;
}

// The name of what lies at the address: the function or object there, the
// text there, or the symbol before it.
std::string name_at(const program &p, address at)
{
    const symbol *before = nullptr;
    for (const symbol &s : p.elf.symbols) {
        if ((s.type != STT_FUNC && s.type != STT_OBJECT && s.type != STT_NOTYPE) || s.section == SHN_ABS ||
            s.value > at)
            continue;
        if (at < s.value + s.size)
            return demangled(s.name) + (at == s.value ? "" : "+0x" + in_hex(at - s.value));
        if (before == nullptr || s.value > before->value)
            before = &s;
    }
    for (const Elf32_Shdr &section : p.elf.sections) {
        if (section.sh_type != SHT_PROGBITS || at < section.sh_addr || at >= section.sh_addr + section.sh_size)
            continue;
        std::string text;
        for (std::size_t i = section.sh_offset + (at - section.sh_addr); i < p.elf.bytes.size(); ++i) {
            const unsigned char c = p.elf.bytes[i];
            if (c == 0)
                return "the text \"" + text + "\"";
            if (c == '\n')
                text += "\\n";
            else if (c < ' ' || c > '~' || text.size() > 40)
                break;
            else
                text += static_cast<char>(c);
        }
    }
    if (before == nullptr)
        return "nothing";
    return demangled(before->name) + (at == before->value ? "" : "+0x" + in_hex(at - before->value));
}

// The name of the address, and the address.
std::string where(const program &p, address at)
{
    return name_at(p, at) + " (" + in_hex(at) + ")";
}

const char *part_name(part where)
{
    switch (where) {
    case part::retry:
        return "the retry part, which only -R keeps";
    case part::given_back:
        return "memory given back to DOS for the command";
    default:
        return "memory kept";
    }
}

// Faults by site and target, each told once, in the first run that has it.
using faults = std::map<std::pair<address, address>, std::string>;

void tell(faults &found, address site, address target, const std::string &text)
{
    found.emplace(std::make_pair(site, target), text);
}

// --- What runs after the command ----------------------------------------------

// Where a return from the function that begins at start can land: behind
// each call of it, and where a return from a function that jumps to it (a
// tail call) lands.
void return_points(const program &p, address start, std::set<address> &seen, std::vector<address> &points)
{
    if (!seen.insert(start).second)
        return;
    for (const auto &[at, i] : p.code) {
        const function *caller = function_at(p, at);
        if (i.target != start || caller == nullptr)
            continue;
        const auto behind = p.next.find(at);
        if (i.kind == flow::call && behind != p.next.end() && behind->second < caller->end)
            points.push_back(behind->second);
        else if (i.kind == flow::jump && caller->start != start)
            return_points(p, caller->start, seen, points);
    }
}

// The walk of the code that runs after the command: the instructions still
// to walk, each with whether it unwinds (below), and those walked.
struct walk_state {
    std::set<std::pair<address, bool>> seen;
    std::vector<std::pair<address, bool>> to_walk;
    std::set<address> walked;
};

void go(walk_state &w, address at, bool unwinding)
{
    if (w.seen.insert({at, unwinding}).second)
        w.to_walk.push_back({at, unwinding});
}

// The return at the address from f, a function that was running when the
// command started: it goes back behind any call of f, since any of those
// callers was running too.
void unwind(const program &p, const run &r, const function &f, address at, walk_state &w, faults &found)
{
    std::set<address> functions_seen;
    std::vector<address> points;
    return_points(p, f.start, functions_seen, points);
    for (address point : points) {
        if (kept(r, part_of(p, point)))
            go(w, point, true);
        else
            tell(found, at, point,
                 where(p, at) + ", which runs after the command " + r.when + ", returns to " + where(p, point) +
                     " in " + part_name(part_of(p, point)));
    }
}

// Walks the instruction at the address, and puts where it leads on the way.
void step(const program &p, const run &r, address at, bool unwinding, walk_state &w, faults &found)
{
    const function *f = function_at(p, at);
    const auto listed = p.code.find(at);
    if (f == nullptr || listed == p.code.end()) {
        tell(found, at, at, where(p, at) + " runs after the command " + r.when + " but is no instruction");
        return;
    }
    if (!kept(r, part_of(p, at)))
        return;  // told where the call or jump that leads here is checked
    w.walked.insert(at);
    const instruction &i = listed->second;
    const bool enters = (i.kind == flow::call || i.kind == flow::jump) && (i.target < f->start || i.target >= f->end);
    const bool skipped = enters && !r.retry && is_retry_entry(p, i.target);
    switch (i.kind) {
    case flow::next:
        break;
    case flow::branch:
        go(w, i.target, unwinding);
        break;
    case flow::jump:
        if (!skipped)
            go(w, i.target, unwinding);
        return;
    case flow::call:
        if (!skipped)
            go(w, i.target, false);
        break;
    case flow::ret:
        if (unwinding)
            unwind(p, r, *f, at, w, found);
        return;
    case flow::unknown:
        tell(found, at, at,
             where(p, at) + " runs after the command " + r.when +
                 " and goes where the listing does not say (through a register or memory, or to another "
                 "segment): the check cannot follow it");
        return;
    }
    const auto behind = p.next.find(at);
    if (behind != p.next.end() && behind->second < f->end)
        go(w, behind->second, unwinding);
}

// Walks the code that runs after the command in the run r, from the label
// behind the exec, which unwinds: the functions running when the command
// started return to their callers. A function called after the command
// returns behind its call. Returns the instructions walked.
std::set<address> walk(const program &p, const run &r, faults &found)
{
    walk_state w;
    go(w, p.command_ended, true);
    while (!w.to_walk.empty()) {
        const auto [at, unwinding] = w.to_walk.back();
        w.to_walk.pop_back();
        step(p, r, at, unwinding, w, found);
    }
    return w.walked;
}

// Checks every reference made from a kept part in the run r: from kept data
// always, from code when it runs after the command.
void check_references(const program &p, const run &r, const std::set<address> &walked, faults &found)
{
    for (const reference &ref : p.elf.references) {
        if (!kept(r, part_of(p, ref.site)) || part_of(p, ref.site) == part::stack)
            continue;
        const bool in_code = function_at(p, ref.site) != nullptr;
        const instruction *i = instruction_at(p, ref.site);
        if (in_code && (i == nullptr || walked.count(i->address) == 0))
            continue;
        const part lands = part_of(p, ref.target);
        const bool entry_call = in_code && ref.relative && lands == part::retry && is_retry_entry(p, ref.target);
        if (ref.absolute || kept(r, lands) || entry_call)
            continue;
        tell(found, ref.site, ref.target,
             where(p, ref.site) + (in_code ? ", which runs after the command " : ", kept data ") + r.when +
                 ", refers to " + where(p, ref.target) + " in " + part_name(lands));
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dos_kept OBJDUMP PROGRAM.elf RETRY_ENTRY\n");
        return 2;
    }
    program p;
    p.retry_entry = argv[3];
    if (!read_program(argv[1], argv[2], p))
        return 2;
    faults found;
    for (const run &r : RUNS)
        check_references(p, r, walk(p, r, found), found);
    for (const auto &[place, text] : found)
        std::fprintf(stderr, "%s: %s\n", argv[2], text.c_str());
    if (found.empty())
        return 0;
    std::fprintf(stderr,
                 "%s: what stays in memory while the command runs must not refer to memory it gives back: place "
                 "what it refers to in its part in src/platform/dos/dos.ld\n",
                 argv[2]);
    return 1;
}

// The options KESTO takes before the command, and the texts it shows.
#include "options.h"

#include "messages.h"
#include "platform.h"
#include "text.h"

namespace kesto {

using platform::con_write;

namespace {

struct option_name {
    const char *name;
    int option;
};
constexpr option_name OPTION_NAMES[] = {
    {"-q", QUIET},         {"--quiet", QUIET}, {"-l", LIST},  {"--list", LIST},
    {"-f", FORCE},         {"--force", FORCE}, {"-r", RETRY}, {"--retry", RETRY},
    {"-h", HELP},          {"-?", HELP},       {"--help", HELP},
    {"-v", SHOW_VERSION},  {"--version", SHOW_VERSION},
};


// The option that word names, 0 when it names none.
int option_of(const char *typed)
{
    for (const option_name &known : OPTION_NAMES)
        if (same_text(typed, known.name))
            return known.option;
    return 0;
}

}  // namespace

// Reads the options. False, with a message, on a word that names none.
bool read_options(char *arglist[], option_words &words)
{
    words = {0, nullptr, 1};
    for (; arglist[words.command] != nullptr && arglist[words.command][0] == '-'; ++words.command) {
        const char *typed = arglist[words.command];
        if (same_text(typed, "--")) {
            ++words.command;
            break;
        }
        const int option = option_of(typed);
        if (option == 0) {
            complain("unknown option ", typed, OPTIONS_HINT);
            return false;
        }
        if ((option & WITHOUT_COMMAND) != 0 && words.without_command == nullptr)
            words.without_command = typed;
        words.options |= option;
    }
    return true;
}

void syntax()
{
    con_write("Description : Orvanel allows you to run applictions only once per day.\n\n");
    con_write("Syntax : KESTO  progname param1 param2 param3 ...\n\n");
    con_write("Example : The following example would run 'chkdsk /f' once per day :\n\n");
    con_write("                            KESTO.EXE  chkdsk /f\n\n");
    con_write("Special Note #1 : KESTO will work with .EXE, .COM, .BAT or any internal\n");
    con_write("                  DOS commands.\n");
    con_write("Special Note #2 : KESTO is not case sensitive, meaning 'CHKDSK' and 'chkdsk'\n");
    con_write("                  are equivelant.\n");
    con_write("Special Note #3 : 'CHKDSK /F' and 'CHKDSK /V'. Commands with separate\n");
    con_write("                  paramaters are treated as separate applications.\n");
    con_write("Special Note #4 : You need not specify the location of 'CHKDSK.EXE' if it is\n");
    con_write("                  in your DOS path.\n\n");
    con_write("-= For more information read the included file README.DOC =-\n");
}

void help()
{
    syntax();
    con_write("\nOptions, before the command:\n"
              "  -q --quiet    no banner          -l --list     today's command lines\n"
              "  -f --force    run even if run    -r --retry    run again until it\n"
              "                today                            succeeds, pass its status\n"
              "  -V --version  the version        -h -? --help  this screen\n"
              "  --            end of options\n"
              "KESTO_LOG=path  the run log instead of KESTO.LOG beside the program\n");
}

}  // namespace kesto

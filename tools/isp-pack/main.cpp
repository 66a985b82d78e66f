// isp-pack: makes sample firmware images, appends containers of them to a copy of isp, and
// lists what an executable carries.
#include <iostream>
#include <string>
#include <vector>

#include "PackCommands.h"

namespace {

// A raw string, printed exactly as it stands, line breaks included. The ranges and defaults given
// here repeat those enforced in PackCommands.cpp, so change both together.
constexpr const char* kUsage = R"(Usage: isp-pack image -o FILE --type T --version X.YY (--layout DATA_LENGTH | --blocks N | --parts N1,...) [OPTION]...
  or:  isp-pack build -o OUT --exe EXE [--kind sized|block|parts] FILE ...
  or:  isp-pack resource -o OUT IMAGE
  or:  isp-pack list EXE

  image     writes a plain image with a valid information record and the check values devices
            report. --record-kind none makes a legacy 32 KB or 64 KB image identified by its
            fingerprint (--version and --clock then choose the version it shows). Its options:
            [--date YYYY-MM-DD] [--text DESCRIPTION] [--record-kind 1..6|none] [--language CODE]
            [--clock 12|24] [--seed N]
  build     writes a copy of EXE (without any container it had) with the images appended; each
            --kind applies to the files after it, sized by default.
  resource  writes a sized plain image in the form the program compiles in: its enciphered data
            and check value, without marker or length (the loader is told the length, data + 4).
  list      one line per entry; exit status 0 only when every entry reads and checks.

The cipher seeds come from the settings: ISP_CONFIG names an override file, or --config FILE.
)";

} // namespace

// Picks the sub-command from the first argument and returns its exit code unchanged. Help is
// recognised only in that first place. Usage goes to standard output with code 0 when asked for,
// but to standard error with code 2 when no argument was given.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? std::cerr : std::cout) << kUsage;
        return args.empty() ? 2 : 0;
    }
    // Copied before the erase, which shifts the remaining arguments down so that the command sees
    // only its own.
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "image") return isp::pack::imageCommand(args, std::cout, std::cerr);
        if (command == "build") return isp::pack::buildCommand(args, std::cout, std::cerr);
        if (command == "resource") return isp::pack::resourceCommand(args, std::cout, std::cerr);
        if (command == "list") return isp::pack::listCommand(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        // The commands handle their own exceptions; this catches what still escapes, such as one
        // thrown inside their handlers.
        std::cerr << "isp-pack " << command << ": " << e.what() << "\n";
        return 1;
    }
    // Reached only when no name matched, as each match above returns. The code is 2, as for other
    // command-line mistakes.
    std::cerr << "isp-pack: unknown command '" << command << "'\n" << kUsage;
    return 2;
}

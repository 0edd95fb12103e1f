// tkfd: the command-line companion of Tuckfold, for checking, reading and
// saving containers in scripts. A thin layer over the container library.
// Results go to standard output, failures to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"

namespace {

// One subcommand. `usage` has no newline at its end, since the printing code adds it, while `help`
// must bring its own.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* usage;
  const char* help;
};

// Names are compared in this order and the usage text lists them in it too. A new command needs a
// row here as well as its declaration in commands.hpp.
constexpr Command kCommands[] = {
    {"check", tkfd_cli::check, "tkfd check [--structure] [--json] FILE...",
     "Prints whether each FILE is a conformant tuckfold container, and why not.\n"
     "The check reads the data of the metadata and the payload too: it must\n"
     "unpack to what the records declare and end where they say, as every ZIP\n"
     "tool reads it. With --structure, only the records and the metadata are\n"
     "checked, which takes no longer for a large payload than for a small one.\n"
     "With --json, prints one JSON object per FILE on its own line: \"file\" (the\n"
     "name as given), \"verdict\" (conformant, not_conformant, cannot_establish,\n"
     "unsupported_version or io_error), \"checked\" (data, or structure with\n"
     "--structure) and \"message\" (the sentence above).\n"
     "Exit status 0 when every file is conformant, 1 otherwise.\n"},
    {"new", tkfd_cli::make_new, "tkfd new PAYLOAD [-o OUT] [--metadata TEXTFILE] [--force]",
     "Makes a container holding PAYLOAD under its own name, with the metadata in\n"
     "TEXTFILE (payload.file set to that name) or a minimal one. OUT defaults to\n"
     "PAYLOAD's name plus .tkfd in the current folder and is replaced only with\n"
     "--force. All or nothing: the container is written beside OUT, read back,\n"
     "and renamed into place only when it is conformant.\n"},
    {"metadata", tkfd_cli::metadata, "tkfd metadata FILE", "Prints the container's metadata text exactly as stored.\n"},
    {"info", tkfd_cli::info, "tkfd info FILE",
     "Prints the payload's name, its size, the application that would open it, why it\n"
     "cannot be read here, and the warnings about it, one per line.\n"},
    {"save", tkfd_cli::save, "tkfd save FILE [--metadata TEXTFILE] [--payload NEWFILE]",
     "Saves a new metadata text and/or a new payload into FILE. The new container is\n"
     "written beside FILE, read back, and renamed over it only when it is conformant.\n"},
    {"extract", tkfd_cli::extract, "tkfd extract FILE DEST",
     "Extracts the payload to DEST, or into DEST under its own name when DEST is a\n"
     "folder. All or nothing; the copy is never executable. Ctrl-C stops it and\n"
     "leaves nothing behind.\n"},
};

// Goes to standard output when help was asked for and to standard error after a mistake, so the
// caller picks the stream.
void print_usage(FILE* to) {
  std::fputs("usage:", to);
  bool first = true;
  for (const Command& c : kCommands) {
    // "usage:" is six characters and the first line adds a space, so the seven spaces before later
    // lines put each usage in the same column.
    std::fprintf(to, "%s%s\n", first ? " " : "       ", c.usage);
    first = false;
  }
  std::fputs("       tkfd [COMMAND] --help | --version\n", to);
}

// Looks at every position, even behind "--" or as an option's value. A file called -h therefore
// has to be given as ./-h.
bool asks_for_help(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program's own name, so args[0] is the command. With argc 1 the range is empty, which
  // the next check catches before args[0] is read.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    print_usage(stderr);
    return tkfd_cli::kUsageError;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs("tkfd makes, checks, reads, saves and unpacks tuckfold containers.\n\n", stdout);
    print_usage(stdout);
    return tkfd_cli::kSuccess;
  }
  if (args[0] == "--version") {
    std::printf("tkfd %s\n", TUCKFOLD_VERSION);
    return tkfd_cli::kSuccess;
  }
  for (const Command& c : kCommands) {
    if (args[0] != c.name) continue;
    // Each command sees only its own arguments, its first operand at args[0]. The name is gone
    // from here on, which is fine because this branch returns on every path.
    args.erase(args.begin());
    // Answered before the command runs, so asking for help never touches a file and the commands
    // need not know the option.
    if (asks_for_help(args)) {
      std::printf("usage: %s\n\n%s", c.usage, c.help);
      return tkfd_cli::kSuccess;
    }
    const int status = c.run(args);
    // A command can return kUsageError without a message of its own. For example, `tkfd info a b`
    // leaves two arguments, info returns 2, and its usage line is printed here before the program
    // exits with 2.
    if (status == tkfd_cli::kUsageError) std::fprintf(stderr, "usage: %s\n", c.usage);
    return status;
  }
  std::fprintf(stderr, "tkfd: no command named %s\n", args[0].c_str());
  print_usage(stderr);
  return tkfd_cli::kUsageError;
}

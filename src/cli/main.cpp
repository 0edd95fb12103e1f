// tkfd: the command-line companion of Tuckfold, for checking, reading and
// saving containers in scripts. A thin layer over the container library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tkfd check FILE...\n"
    "       tkfd metadata FILE\n"
    "       tkfd save FILE [--metadata TEXTFILE] [--payload NEWFILE]\n"
    "       tkfd extract FILE DEST\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? tkfd_cli::kUsageError : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  int status = tkfd_cli::kUsageError;
  if (command == "check") status = tkfd_cli::check(args);
  else if (command == "metadata") status = tkfd_cli::metadata(args);
  else if (command == "save") status = tkfd_cli::save(args);
  else if (command == "extract") status = tkfd_cli::extract(args);
  if (status == tkfd_cli::kUsageError) std::fputs(kUsage, stderr);
  return status;
}

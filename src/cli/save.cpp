#include "commands.hpp"

namespace tkfd_cli {

int save(const std::vector<std::string>& args) { return kUsageError; }

}  // namespace tkfd_cli

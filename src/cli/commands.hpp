// The subcommands of tkfd; each returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace tkfd_cli {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsageError = 2;

int check(const std::vector<std::string>& args);
int metadata(const std::vector<std::string>& args);
int save(const std::vector<std::string>& args);
int extract(const std::vector<std::string>& args);
int info(const std::vector<std::string>& args);
// `new` is a keyword.
int make_new(const std::vector<std::string>& args);

}  // namespace tkfd_cli

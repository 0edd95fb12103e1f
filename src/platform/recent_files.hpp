// The desktop's list of recently used files, $XDG_DATA_HOME/recently-used.xbel,
// which file choosers and GNOME's Recent read: containers this program opened,
// saved or made are added to it, and the welcome view offers them again.
// Each call reads (and writes) the file: call from a worker, never a frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tuckfold::platform {

inline constexpr const char* kContainerMimeType = "application/x-tuckfold";
// How the desktop entry names this program, and how it starts it on a file.
inline constexpr const char* kRecentAppName = "Tuckfold";
inline constexpr const char* kRecentAppExec = "tuckfold-desktop %f";
// The welcome view offers no more than this.
inline constexpr std::size_t kMostRecentContainers = 8;

// Where the list is: recently-used.xbel in $XDG_DATA_HOME, else in
// ~/.local/share; none without either.
std::optional<std::string> recent_list_path();

// Adds the container at `path` (made absolute against the current folder)
// to the list, or marks it used now, as a tuckfold opened by this program.
// False, and nothing written, when the list cannot be read, is not one we
// understand, or cannot be written.
bool add_recent_container(const std::string& path);

// The containers in the list, last used first, at most `most` of them, that
// are still there as regular files. Empty when there is no list to read.
std::vector<std::string> recent_containers(std::size_t most = kMostRecentContainers);

}  // namespace tuckfold::platform

// Through GLib's GBookmarkFile, the reader and writer GTK itself uses, so the
// list stays what every other program expects. GLib is used here only.
#include "platform/recent_files.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "lib/small_file.hpp"
#include "tkfd/staged.hpp"

namespace tuckfold::platform {

namespace {

// A list of thousands of files is a few megabytes; anything far larger was
// not written by a desktop, and is left alone rather than parsed.
constexpr std::size_t kListLimit = 32u << 20;
// The newest entries that are looked at before giving up on finding more
// that still exist: each look is a stat of a path that may be on a slow mount.
constexpr std::size_t kMostLooked = 64;

struct FreeBookmarks {
  void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
using Bookmarks = std::unique_ptr<GBookmarkFile, FreeBookmarks>;

struct FreeText {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, FreeText>;

// The list as it is on disk: empty when there is none yet; none when there
// is one that cannot be read or understood, which is then not overwritten.
std::optional<Bookmarks> load(const std::string& path) {
  Bookmarks bookmarks(g_bookmark_file_new());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return bookmarks;
    return std::nullopt;
  }
  // A named pipe or a device put there is neither waited on nor read.
  const std::optional<std::string> text = read_small_file(path, kListLimit);
  if (!text) return std::nullopt;
  if (text->empty()) return bookmarks;
  GError* error = nullptr;
  if (!g_bookmark_file_load_from_data(bookmarks.get(), text->data(), text->size(), &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return bookmarks;
}

bool store(GBookmarkFile* bookmarks, const std::string& path) {
  gsize size = 0;
  GError* error = nullptr;
  const GText data(g_bookmark_file_to_data(bookmarks, &size, &error));
  if (!data) {
    g_clear_error(&error);
    return false;
  }
  // The data folder is the desktop's to make: one named by a variable that
  // leads nowhere is not created here.
  // Whole or not at all, as every file this program writes; the list says
  // what the user has been opening, so it is the user's alone.
  auto staged = tkfd::stage_file(path, /*replace=*/true, 0600);
  if (!staged) return false;
  if (!staged->handle().write_all(data.get(), size)) return false;
  return tkfd::commit_staged(std::move(*staged)).ok();
}

bool is_container(GBookmarkFile* bookmarks, const char* uri) {
  const GText mime(g_bookmark_file_get_mime_type(bookmarks, uri, nullptr));
  if (mime && std::string_view(mime.get()) == kContainerMimeType) return true;
  return g_bookmark_file_has_application(bookmarks, uri, kRecentAppName, nullptr);
}

// When the entry was last used, as the desktop counts it, in microseconds.
gint64 last_used(GBookmarkFile* bookmarks, const char* uri) {
  gint64 newest = 0;
  for (auto when : {g_bookmark_file_get_visited_date_time, g_bookmark_file_get_modified_date_time}) {
    if (GDateTime* time = when(bookmarks, uri, nullptr))
      newest = std::max(newest, g_date_time_to_unix(time) * G_USEC_PER_SEC + g_date_time_get_microsecond(time));
  }
  return newest;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> recent_list_path() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') return std::string(data_home) + "/recently-used.xbel";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return std::nullopt;
  return std::string(home) + "/.local/share/recently-used.xbel";
}

bool add_recent_container(const std::string& path) {
  const std::optional<std::string> list = recent_list_path();
  if (!list || path.empty()) return false;
  const GText absolute(g_canonicalize_filename(path.c_str(), nullptr));
  const GText uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
  if (!uri) return false;
  std::optional<Bookmarks> bookmarks = load(*list);
  if (!bookmarks) return false;
  GBookmarkFile* file = bookmarks->get();
  g_bookmark_file_set_mime_type(file, uri.get(), kContainerMimeType);
  // Counts the use and stamps it with the time, under this program's name.
  g_bookmark_file_add_application(file, uri.get(), kRecentAppName, kRecentAppExec);
  GDateTime* now = g_date_time_new_now_utc();
  g_bookmark_file_set_visited_date_time(file, uri.get(), now);
  g_date_time_unref(now);
  return store(file, *list);
}

std::vector<std::string> recent_containers(std::size_t most) {
  std::vector<std::string> found;
  const std::optional<std::string> list = recent_list_path();
  if (!list || most == 0) return found;
  std::optional<Bookmarks> bookmarks = load(*list);
  if (!bookmarks) return found;
  GBookmarkFile* file = bookmarks->get();
  gsize count = 0;
  GStrv uris = g_bookmark_file_get_uris(file, &count);
  struct Entry {
    gint64 used;
    const char* uri;
  };
  std::vector<Entry> entries;
  for (gsize i = 0; i < count; ++i) {
    if (is_container(file, uris[i])) entries.push_back({last_used(file, uris[i]), uris[i]});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used > b.used; });
  for (std::size_t i = 0; i < entries.size() && i < kMostLooked && found.size() < most; ++i) {
    const GText path(g_filename_from_uri(entries[i].uri, nullptr, nullptr));
    if (path && is_regular_file(path.get())) found.emplace_back(path.get());
  }
  g_strfreev(uris);
  return found;
}

}  // namespace tuckfold::platform

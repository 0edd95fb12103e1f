// Whatever we call conformant, data and all, libarchive (the reader behind
// bsdtar) reads alike: the same payload bytes under the payload's name,
// whether it seeks through the central directory or streams the local
// headers from a source that cannot seek, as a pipe is. Any disagreement
// aborts, so the fuzzer reports the input.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "memory_file.hpp"
#include "tkfd/container.hpp"

namespace {

// Bounds what a fuzzed deflate stream may expand to before we stop reading.
constexpr size_t kReadBound = 1 << 20;

struct Reading {
  std::string bytes;
  bool complete = true;  // every byte was read: a bounded read proves nothing
};

// Our payload of a conformant container whose payload we can read whole;
// nothing otherwise.
std::optional<Reading> our_payload(const uint8_t* data, size_t size, std::string& name) {
  auto c = tkfd::open_container(fuzz_input_file(data, size), tkfd::kAppMetadataLimit);
  if (!c || c->declared_version() != tkfd::kImplementedVersion || c->payload_limitation()) return std::nullopt;
  if (!c->check_data(nullptr)) return std::nullopt;
  name = c->payload_name();
  auto stream = c->open_payload();
  if (!stream) return std::nullopt;
  Reading r;
  char buffer[4096];
  for (;;) {
    auto n = stream->read(buffer, sizeof buffer);
    // A checksum failure is a member our extraction refuses, not a verdict.
    if (!n) return std::nullopt;
    if (*n == 0) return r;
    r.bytes.append(buffer, *n);
    if (r.bytes.size() > kReadBound) return std::nullopt;
  }
}

// The input handed out a few bytes at a time through a read callback alone:
// with no seek callback libarchive cannot look ahead or back, as with a pipe.
struct Pipe {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};
la_ssize_t pipe_read(archive*, void* client, const void** buffer) {
  Pipe& p = *static_cast<Pipe*>(client);
  const size_t n = std::min<size_t>(p.size - p.at, 512);
  *buffer = p.data + p.at;
  p.at += n;
  return static_cast<la_ssize_t>(n);
}

// Every entry libarchive names `name`, as it reads them; nothing when it
// refuses the archive before reaching one.
std::vector<Reading> libarchive_entries(const uint8_t* data, size_t size, const std::string& name, bool seekable) {
  std::vector<Reading> found;
  archive* a = archive_read_new();
  Pipe pipe{data, size};
  if (seekable) archive_read_support_format_zip_seekable(a);
  else archive_read_support_format_zip_streamable(a);
  const int opened = seekable ? archive_read_open_memory(a, data, size)
                              : archive_read_open(a, &pipe, nullptr, pipe_read, nullptr);
  if (opened == ARCHIVE_OK) {
    archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      const char* path = archive_entry_pathname(entry);
      if (!path || name != path) continue;
      Reading r;
      char buffer[4096];
      la_ssize_t n;
      while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) {
        r.bytes.append(buffer, static_cast<size_t>(n));
        if (r.bytes.size() > kReadBound) break;
      }
      r.complete = n == 0;
      found.push_back(std::move(r));
    }
  }
  archive_read_free(a);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name;
  const std::optional<Reading> ours = our_payload(data, size, name);
  if (!ours) return 0;
  for (const bool seekable : {true, false}) {
    for (const Reading& theirs : libarchive_entries(data, size, name, seekable)) {
      if (theirs.complete && theirs.bytes != ours->bytes) {
        std::fprintf(stderr, "libarchive (%s) reads other bytes for the payload of a conformant container\n",
                     seekable ? "seeking" : "streaming");
        std::abort();
      }
    }
  }
  return 0;
}

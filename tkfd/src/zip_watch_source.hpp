// A libzip source in front of another that notes where reads go. libzip
// does not say where it finds a member's data; watching where it reads the
// file while it opens the member does.
#pragma once

#include <cstdint>
#include <optional>
#include <zip.h>

namespace tkfd {

// What the watching source has seen; owned by the source.
class ReadWatch {
 public:
  virtual ~ReadWatch() = default;
  // Forgets earlier reads and starts noting new ones.
  void start() {
    watching_ = true;
    last_read_.reset();
  }
  // Where the latest read since start() began, if there was one.
  std::optional<uint64_t> last_read() const { return last_read_; }

 protected:
  bool watching_ = false;
  std::optional<uint64_t> last_read_;
};

// A source passing every command on to `inner`, which it takes over (and
// frees at once when no source can be made). Sets `watch` to what it sees,
// valid until libzip frees the source.
zip_source_t* read_watching_source(zip_source_t* inner, ReadWatch** watch, zip_error_t* error);

}  // namespace tkfd

#include "zip_bridge.hpp"

#include "zip_sources.hpp"

namespace tkfd {

namespace {

std::string error_text(const zip_error_t* error) {
  zip_error_t copy;
  zip_error_init_with_code(&copy, zip_error_code_zip(error));
  std::string text = zip_error_strerror(&copy);
  zip_error_fini(&copy);
  return text;
}

}  // namespace

// Passes every command on to the file's own source, noting where reads go.
struct ZipArchive::Watch {
  Watch(zip_source_t* inner) : inner(inner) { zip_error_init(&error); }
  ~Watch() {
    zip_source_free(inner);
    zip_error_fini(&error);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  zip_int64_t failed() {
    const zip_error_t* e = zip_source_error(inner);
    zip_error_set(&error, zip_error_code_zip(e), zip_error_code_system(e));
    return -1;
  }

  zip_source_t* inner;
  zip_error_t error;
  bool watching = false;
  std::optional<uint64_t> last_read;
};

namespace {

zip_int64_t watch_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* w = static_cast<ZipArchive::Watch*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: return zip_source_open(w->inner) < 0 ? w->failed() : 0;
    case ZIP_SOURCE_READ: {
      const zip_int64_t at = zip_source_tell(w->inner);
      if (at < 0) return w->failed();
      const zip_int64_t n = zip_source_read(w->inner, data, len);
      if (n < 0) return w->failed();
      if (w->watching && n > 0) w->last_read = static_cast<uint64_t>(at);
      return n;
    }
    case ZIP_SOURCE_CLOSE: return zip_source_close(w->inner) < 0 ? w->failed() : 0;
    case ZIP_SOURCE_SEEK: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &w->error);
      if (!args) return -1;
      return zip_source_seek(w->inner, args->offset, args->whence) < 0 ? w->failed() : 0;
    }
    case ZIP_SOURCE_TELL: {
      const zip_int64_t at = zip_source_tell(w->inner);
      return at < 0 ? w->failed() : at;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &w->error);
      if (!st) return -1;
      return zip_source_stat(w->inner, st) < 0 ? w->failed() : static_cast<zip_int64_t>(sizeof(*st));
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&w->error, data, len);
    case ZIP_SOURCE_FREE:
      delete w;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&w->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

void ZipArchive::watch_reads() {
  watch_->watching = true;
  watch_->last_read.reset();
}

std::optional<uint64_t> ZipArchive::last_read_offset() const { return watch_->last_read; }

ContainerError convert_zip_error(const zip_error_t* error, std::optional<uint16_t> method) {
  const int code = zip_error_code_zip(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return IoError::from_errno(zip_error_code_system(error));
  }
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS: return nonconformity::NotZip{error_text(error)};
    case ZIP_ER_NOENT: return nonconformity::NotZip{"a member named in the central directory is not there"};
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return limitation::Encrypted{};
    case ZIP_ER_COMPNOTSUPP:
      if (method) return limitation::MethodNotCompiled{*method};
      return limitation::CannotRead{error_text(error)};
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP: return limitation::CannotRead{error_text(error)};
    case ZIP_ER_EOF: return IoError::unexpected_eof();
    case ZIP_ER_CRC: return IoError::custom(IoKind::Other, "the member's checksum does not match its content");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return IoError::custom(IoKind::Other, "the member's compressed data is corrupt");
    case ZIP_ER_MEMORY: return IoError::custom(IoKind::Other, "out of memory");
    default: return IoError::custom(IoKind::Other, error_text(error));
  }
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::open(File file) {
  std::unique_ptr<ZipArchive> archive(new ZipArchive());
  archive->file_ = std::move(file);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* file_source = file_read_source(archive->file_.fd(), &error);
  if (!file_source) {
    ContainerError e = convert_zip_error(&error);
    zip_error_fini(&error);
    return e;
  }
  auto* watch = new Watch(file_source);
  zip_source_t* source = zip_source_function_create(watch_callback, watch, &error);
  if (!source) {
    delete watch;
    ContainerError e = convert_zip_error(&error);
    zip_error_fini(&error);
    return e;
  }
  archive->watch_ = watch;
  archive->archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive->archive_) {
    zip_source_free(source);
    ContainerError e = convert_zip_error(&error);
    zip_error_fini(&error);
    return e;
  }
  zip_error_fini(&error);
  return archive;
}

ZipArchive::~ZipArchive() {
  if (archive_) zip_discard(archive_);
}

}  // namespace tkfd


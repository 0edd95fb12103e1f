#include "zip_bridge.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tkfd {

namespace {

struct ReadSource {
  int fd;
  uint64_t offset = 0;
  uint64_t size = 0;
  zip_error_t error;
};

zip_int64_t read_source_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ReadSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      struct stat st;
      if (::fstat(s->fd, &st) != 0) {
        zip_error_set(&s->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      s->size = static_cast<uint64_t>(st.st_size);
      s->offset = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      for (;;) {
        ssize_t n = ::pread(s->fd, data, len, static_cast<off_t>(s->offset));
        if (n >= 0) {
          s->offset += static_cast<uint64_t>(n);
          return n;
        }
        if (errno != EINTR) {
          zip_error_set(&s->error, ZIP_ER_READ, errno);
          return -1;
        }
      }
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      struct stat fst;
      if (::fstat(s->fd, &fst) != 0) {
        zip_error_set(&s->error, ZIP_ER_READ, errno);
        return -1;
      }
      zip_stat_init(st);
      st->size = static_cast<uint64_t>(fst.st_size);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t pos = zip_source_seek_compute_offset(s->offset, s->size, data, len, &s->error);
      if (pos < 0) return -1;
      s->offset = static_cast<uint64_t>(pos);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

std::string error_text(const zip_error_t* error) {
  zip_error_t copy;
  zip_error_init_with_code(&copy, zip_error_code_zip(error));
  std::string text = zip_error_strerror(&copy);
  zip_error_fini(&copy);
  return text;
}

}  // namespace

zip_source_t* file_read_source(int fd, zip_error_t* error) {
  auto* state = new ReadSource{fd, 0, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function_create(read_source_callback, state, error);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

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
  zip_source_t* source = file_read_source(archive->file_.fd(), &error);
  if (!source) {
    ContainerError e = convert_zip_error(&error);
    zip_error_fini(&error);
    return e;
  }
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

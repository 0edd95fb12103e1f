/*
 * Runs extractions on real container files, through the library calls and through the command line
 * program, and looks at what is left on disk. A test builds an archive, hands over its path, a
 * destination and a shared control, and gets back one of three outcomes: extracted, failed or
 * stopped. The control is the one link between the two sides while an extraction runs: the
 * extraction counts its bytes there, and the test can set the flag that ends it. The folder
 * listing after the run matters as much as the outcome, because a staged file left behind would
 * show up in it.
 */
#include "lib/extraction.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using tuckfold::ExtractionControl;
using tuckfold::ExtractionOutcome;
using tuckfold::extraction::Extracted;
using tuckfold::extraction::Failed;
using tuckfold::extraction::Stopped;

constexpr const char* kMetadataName = "tuckfold.metadata.toml";

// The byte count and the cancel flag belong to one run, so each extraction gets a control of its
// own.
std::shared_ptr<ExtractionControl> new_control() { return std::make_shared<ExtractionControl>(); }

// Null unless the outcome is a failure, so tests assert on it before they look at the error.
const Failed* failure(const ExtractionOutcome& outcome) { return std::get_if<Failed>(&outcome); }

// Turns an outcome into text for the assertion messages, so that a test that expected another
// outcome says what happened instead.
std::string describe(const ExtractionOutcome& outcome) {
  if (auto* e = std::get_if<Extracted>(&outcome)) return "extracted to " + e->destination;
  if (auto* f = failure(outcome)) return "failed: " + f->error.message();
  return "stopped";
}

// Compressible but irregular text, so that inflating it does real work.
std::string varied_text(size_t size) {
  std::string out;
  out.reserve(size);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated and a checksum
  // taken once stays right.
  uint32_t state = 12345;
  while (out.size() < size) {
    // Unsigned arithmetic wraps at 32 bits, which is what this generator relies on. The first step
    // turns 12345 into 3554416254.
    state = state * 1103515245u + 12345u;
    // Yields one of the letters a to g. For the first state, 3554416254 >> 16 is 54236, which 7
    // divides evenly, so the text starts with 'a'.
    out += static_cast<char>('a' + (state >> 16) % 7);
    // Adds a line break after about one letter in 61. For the first state, (state >> 8) % 61 is
    // 45, so none follows.
    if ((state >> 8) % 61 == 0) out += '\n';
  }
  // The last round may have added a letter and a line break, one byte more than asked for.
  out.resize(size);
  return out;
}

// A container whose payload member holds `compressed` as a raw deflate
// stream, declared to inflate to `size` bytes with checksum `crc`.
std::string container_with_deflate_stream(const std::string& payload_name, const std::string& compressed,
                                          uint32_t crc, uint32_t size) {
  // Starts from an empty member and then overrides its fields one by one, so that size and
  // checksum can disagree with the stream.
  test::ZipMember payload = test::file_member(payload_name, "");
  // Method 8 is deflate in the ZIP format, and 0 is stored.
  payload.method = 8;
  payload.compressed = compressed;
  payload.crc = crc;
  payload.declared_size = size;
  return test::build_zip({test::file_member(kMetadataName, test::metadata_text(payload_name)), payload});
}

// A small file that inflates to `size` zero bytes.
std::string deflated_zeros_container(uint32_t size) {
  return test::build_zip({test::file_member(kMetadataName, test::metadata_text("zeros.bin")),
                          test::deflated_zeros_member("zeros.bin", size)});
}

// The umask belongs to the whole process, so it is put back in the destructor, which also runs
// when an ASSERT leaves the test early. Otherwise one failure would change the modes that later
// tests see.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Reads the attribute of the path itself without following a link. Empty when the attribute is
// missing, but also on any other error, such as a value that does not fit into 4096 bytes.
std::optional<std::string> xattr(const std::string& path, const char* name) {
  char value[4096];
  ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  // The value comes without a terminating zero, so its length has to be passed along.
  return std::string(value, static_cast<size_t>(n));
}

// Every test works in its own folder holding the container "c.tkfd"; after a
// failure or a stop, that must be all the folder holds.
class Extraction : public ::testing::Test {
 protected:
  std::string put_container(const std::string& bytes) {
    test::write_file(container_, bytes);
    return container_;
  }

  // Members are initialised in the order of their declaration, and both paths below are made from
  // this folder, so it has to stay first.
  test::TempDir dir_;
  const std::string container_ = dir_ / "c.tkfd";
  const std::string destination_ = dir_ / "out";
};

// The sizes sit on both sides of the chunk border: 65536 bytes fill one chunk, 65537 need a second
// one for a single byte. An empty payload must still produce a file.
TEST_F(Extraction, WritesThePayloadBytesExactlyAndCountsThem) {
  struct Case {
    const char* name;
    std::string payload;
    uint16_t method;
  };
  // The empty payload is tried with both methods, because an empty deflated member still has a
  // stream to be read while an empty stored one has no bytes at all.
  const std::vector<Case> cases = {
      {"stored text", "hello\n", 0},
      {"empty stored", "", 0},
      {"empty deflated", "", 8},
      {"exactly one chunk", varied_text(65536), 0},
      {"one byte past a chunk", varied_text(65537), 8},
      {"deflated, several MiB", varied_text(3 * 1024 * 1024 + 17), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ZipMember payload = test::file_member("data.bin", c.payload);
    payload.method = c.method;
    put_container(test::build_zip({test::file_member(kMetadataName, test::metadata_text("data.bin")), payload}));
    auto control = new_control();

    const auto outcome = tuckfold::extract_to_path(container_, destination_, control);

    ASSERT_TRUE(std::holds_alternative<Extracted>(outcome)) << describe(outcome);
    EXPECT_EQ(std::get<Extracted>(outcome).destination, destination_);
    // Compared inside EXPECT_TRUE so that a mismatch in the case of several MiB does not print
    // both contents.
    EXPECT_TRUE(test::read_file(destination_) == c.payload) << "extracted bytes differ";
    // The count is of inflated bytes written, not of compressed bytes read, so it ends at the
    // payload's own size.
    EXPECT_EQ(control->bytes_written.load(), c.payload.size());
    // Also shows that the staged file has either become the destination or is gone.
    EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd out");
    ::unlink(destination_.c_str());
  }
}

// The error a reader of the stream itself meets, whatever its wording.
std::string stream_error(const std::string& container_path) {
  auto file = tkfd::File::open_read(container_path);
  // The file is moved into the container, which reads the payload from it later on.
  auto container = tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
  if (!container) return "cannot open: " + container.error().message();
  auto stream = container->open_payload();
  if (!stream) return "cannot open payload: " + stream.error().message();
  char buffer[65536];
  // Reads until an error or a read of 0 bytes, which marks the end. A checksum mismatch can be
  // known only after the last byte, so the content has to be read to the end to meet it.
  for (;;) {
    auto n = stream->read(buffer, sizeof buffer);
    if (!n) return n.error().message();
    if (*n == 0) return "read to the end without an error";
  }
}

TEST_F(Extraction, DamagedPayloadFailsWithTheStreamErrorAndLeavesTheOldFileAlone) {
  const std::string big = varied_text(200000);
  const uint32_t big_crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(big.data()), big.size()));
  // Flips the lowest bit of the right checksum, so the content inflates or copies without trouble
  // and only the comparison at the end can fail.
  auto lying_crc = [&](uint16_t method) {
    test::ZipMember m = test::file_member("data.bin", big);
    m.method = method;
    m.crc = big_crc ^ 1;
    return test::build_zip({test::file_member(kMetadataName, test::metadata_text("data.bin")), m});
  };
  struct Case {
    const char* name;
    std::string container;
  };
  // In the corrupt stream, 0x07 is binary 111: the lowest bit marks the final block and the next
  // two give block type 3. Its length is passed explicitly because the string holds zero bytes, at
  // which a plain literal would be cut off.
  const std::vector<Case> cases = {
      {"stored, checksum does not match", lying_crc(0)},
      {"deflated, checksum does not match", lying_crc(8)},
      // A first block of the reserved type 3.
      {"deflated, corrupt data", container_with_deflate_stream("data.bin", std::string("\x07\x00\x00\x00", 4), 0, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_container(c.container);
    // Written anew for each case, so that a destination damaged in one round cannot be mistaken
    // for the result of the next.
    test::write_file(destination_, "previous content");
    auto control = new_control();

    const auto outcome = tuckfold::extract_to_path(container_, destination_, control);

    ASSERT_NE(failure(outcome), nullptr) << describe(outcome);
    EXPECT_NE(failure(outcome)->error.io(), nullptr);
    // The expected message comes from reading the same container directly, so the extraction has
    // to pass the stream's error on unchanged.
    EXPECT_EQ(failure(outcome)->error.message(), stream_error(container_));
    // By the time the checksum fails, the whole payload has been written somewhere, and this shows
    // that it was not to the destination.
    EXPECT_EQ(test::read_file(destination_), "previous content");
    EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd out");
  }
}

TEST_F(Extraction, CancelBeforeTheFirstReadWritesNothing) {
  put_container(test::simple_container("data.bin", varied_text(300000)));
  test::write_file(destination_, "previous content");
  auto control = new_control();
  // Set before the call, so the flag has to be looked at before the first chunk and not just
  // between chunks.
  control->cancel_requested = true;

  const auto outcome = tuckfold::extract_to_path(container_, destination_, control);

  EXPECT_TRUE(std::holds_alternative<Stopped>(outcome)) << describe(outcome);
  EXPECT_EQ(control->bytes_written.load(), 0u);
  EXPECT_EQ(test::read_file(destination_), "previous content");
  EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd out");
}

TEST_F(Extraction, CancelDuringALargePayloadStopsWithinOneChunk) {
  // Zeros inflate fast: the payload is large enough that the extraction is
  // still running when a canceller starved by a busy machine gets its turn.
  constexpr uint32_t kSize = 2048u << 20;
  put_container(deflated_zeros_container(kSize));
  auto control = new_control();
  // A plain integer is enough: the canceller writes it, and the test reads it only after joining
  // that thread.
  uint64_t seen_after_cancel = 0;
  // Waits for the first bytes to be counted, so that the cancel arrives during the extraction and
  // not ahead of it.
  std::thread canceller([&] {
    while (control->bytes_written.load() == 0) std::this_thread::yield();
    // The flag is set before the count is read. The count therefore includes whatever was written
    // up to the cancel, and at most the chunk then in progress may be added to it.
    control->cancel_requested = true;
    seen_after_cancel = control->bytes_written.load();
  });

  const auto outcome = tuckfold::extract_to_path(container_, destination_, control);
  // Joined before the checks, since they use the value the canceller stored.
  canceller.join();

  EXPECT_TRUE(std::holds_alternative<Stopped>(outcome)) << describe(outcome);
  // The worker may be in the middle of one chunk when the flag is set.
  EXPECT_LE(control->bytes_written.load(), seen_after_cancel + tuckfold::kExtractionChunk);
  EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd");
}

TEST_F(Extraction, ReplacesAnExistingFileByRenameNotByOverwriting) {
  put_container(test::simple_container("data.bin", "new content\n"));
  test::write_file(destination_, "old content that is longer\n");
  // A second name for the old file: an in-place rewrite would change it too.
  ASSERT_EQ(::link(destination_.c_str(), (dir_ / "old-link").c_str()), 0);

  const auto outcome = tuckfold::extract_to_path(container_, destination_, new_control());

  ASSERT_TRUE(std::holds_alternative<Extracted>(outcome)) << describe(outcome);
  EXPECT_EQ(test::read_file(destination_), "new content\n");
  // The second name still leads to the old inode with its old content, so the destination was
  // given a new file and the old one was not written to.
  EXPECT_EQ(test::read_file(dir_ / "old-link"), "old content that is longer\n");
  EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd old-link out");
}

TEST_F(Extraction, ModeComesFromTheUmaskNeverFromTheArchive) {
  // The archive says 0755, so an execute bit on the extracted file could only have come from
  // there.
  put_container(test::build_zip({test::file_member(kMetadataName, test::metadata_text("tool.sh")),
                                 test::file_member("tool.sh", "#!/bin/sh\n", 0100755)}));
  // Each expected mode is 0666 without the bits of the mask: 022 leaves 0644, 077 leaves 0600, and
  // 0 leaves 0666 whole. A staged file made with a private mode has to be brought to this value.
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {0, 0666}};
  for (const auto& [mask, expected] : cases) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ::unlink(destination_.c_str());
    // Lives for one round, so the mask is back to its former value before the next one is set.
    ScopedUmask umask(mask);

    const auto outcome = tuckfold::extract_to_path(container_, destination_, new_control());

    ASSERT_TRUE(std::holds_alternative<Extracted>(outcome)) << describe(outcome);
    struct stat st;
    ASSERT_EQ(::stat(destination_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, expected);
  }
}

TEST_F(Extraction, CarriesTheContainersOriginMarksAndOnlyThose) {
  put_container(test::simple_container("data.bin", "x"));
  const std::string url = "https://example.org/c.tkfd";
  // Without attribute support there is nothing to carry over, so the test is skipped and not
  // counted as a pass.
  if (::lsetxattr(container_.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system takes no user extended attributes (errno " << errno << ")";
  }

  auto outcome = tuckfold::extract_to_path(container_, destination_, new_control());

  ASSERT_TRUE(std::holds_alternative<Extracted>(outcome)) << describe(outcome);
  EXPECT_EQ(xattr(destination_, "user.xdg.origin.url"), url);
  // A mark the container lacks must not turn up on the payload, not even as an empty value.
  EXPECT_EQ(xattr(destination_, "user.xdg.referrer.url"), std::nullopt);

  const std::string referrer = "https://example.org/list";
  // The second round adds the other mark and extracts over the first result, so the new file gets
  // the container's current marks.
  ASSERT_EQ(::lsetxattr(container_.c_str(), "user.xdg.referrer.url", referrer.data(), referrer.size(), 0), 0);
  outcome = tuckfold::extract_to_path(container_, destination_, new_control());

  ASSERT_TRUE(std::holds_alternative<Extracted>(outcome)) << describe(outcome);
  EXPECT_EQ(xattr(destination_, "user.xdg.origin.url"), url);
  EXPECT_EQ(xattr(destination_, "user.xdg.referrer.url"), referrer);
}

TEST_F(Extraction, DestinationThatIsADirectoryFailsAtTheRename) {
  put_container(test::simple_container("data.bin", "x"));
  // An empty folder, so that a refusal cannot be put down to its having contents.
  ASSERT_EQ(::mkdir(destination_.c_str(), 0755), 0);

  const auto outcome = tuckfold::extract_to_path(container_, destination_, new_control());

  ASSERT_NE(failure(outcome), nullptr) << describe(outcome);
  ASSERT_NE(failure(outcome)->error.io(), nullptr);
  // The system's own code is passed on: a file cannot be renamed onto a directory. By then the
  // payload has been staged, so the listing below shows that the staged file is removed after a
  // failed rename too.
  EXPECT_EQ(failure(outcome)->error.io()->os_code(), EISDIR);
  EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd out");
  EXPECT_EQ(test::list_dir(destination_), "");
}

// Runs as root in CI, where permission bits do not stop writes: the parents
// here are ones that no user can create a file in.
TEST_F(Extraction, FolderThatCannotTakeNewFilesFails) {
  put_container(test::simple_container("data.bin", "x"));
  // One parent does not exist, and the other is the container, a regular file, under which no path
  // can exist.
  const std::string parents[] = {dir_ / "missing", container_};
  for (const auto& parent : parents) {
    SCOPED_TRACE(parent);

    const auto outcome = tuckfold::extract_to_path(container_, parent + "/out", new_control());

    ASSERT_NE(failure(outcome), nullptr) << describe(outcome);
    // Only the start is compared, because the system's reason after it differs between the two
    // parents.
    EXPECT_TRUE(failure(outcome)->error.message().starts_with("i/o error: cannot write into " + parent + ": "))
        << failure(outcome)->error.message();
    EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd");
  }
}

TEST_F(Extraction, ContainerThatCannotBeOpenedFails) {
  // A container that is not there is an I/O failure carrying the system's code, whereas an archive
  // without metadata, tried below, is reported as a nonconformity. Callers can tell the two apart
  // by which accessor is not null.
  const auto missing = tuckfold::extract_to_path(dir_ / "absent.tkfd", destination_, new_control());
  ASSERT_NE(failure(missing), nullptr) << describe(missing);
  ASSERT_NE(failure(missing)->error.io(), nullptr);
  EXPECT_EQ(failure(missing)->error.io()->os_code(), ENOENT);

  put_container(test::build_zip({test::file_member("data.bin", "x")}));
  const auto no_metadata = tuckfold::extract_to_path(container_, destination_, new_control());
  ASSERT_NE(failure(no_metadata), nullptr) << describe(no_metadata);
  EXPECT_NE(failure(no_metadata)->error.nonconformity(), nullptr);
  EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd");
}

TEST_F(Extraction, PayloadsThisBuildCannotReadFailWithTheirSentence) {
  // Wraps a prepared member in a container whose metadata names it, so the member's method or
  // flags are the one thing wrong with it.
  auto with_payload = [](test::ZipMember payload) {
    return test::build_zip({test::file_member(kMetadataName, test::metadata_text("data.bin")), payload});
  };
  test::ZipMember encrypted = test::file_member("data.bin", "x");
  encrypted.flags = 1;
  test::ZipMember bzip2 = test::file_member("data.bin", "x");
  // Method 12 is bzip2 in the ZIP format.
  bzip2.method = 12;
  struct Case {
    const char* name;
    std::string container;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"version 2.0", test::simple_container("data.bin", "x", "2.0"),
       "tuckfold_version \"2.0\" is not one this build implements (SPEC 3)"},
      {"encrypted", with_payload(encrypted), "the member is encrypted (SPEC 2.5)"},
      {"method 12", with_payload(bzip2), "compression method 12 is not compiled into this build (SPEC 2.5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_container(c.container);

    // Both entry points get the same container: the refusal must not depend on whether the
    // destination is given as a path or made from the payload's name.
    const auto to_path = tuckfold::extract_to_path(container_, destination_, new_control());
    const auto into_directory = tuckfold::extract_into_directory(container_, dir_.path(), new_control());

    for (const auto* outcome : {&to_path, &into_directory}) {
      ASSERT_NE(failure(*outcome), nullptr) << describe(*outcome);
      EXPECT_EQ(failure(*outcome)->error.message(), c.message);
    }
    // The second call aims at this very folder, so a file it had started under the payload's name
    // would show up here.
    EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd");
  }
}

TEST_F(Extraction, IntoDirectoryUsesThePayloadFileName) {
  put_container(test::simple_container("report.txt", "the report\n"));
  const std::string folder = dir_ / "open";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

  const auto outcome = tuckfold::extract_into_directory(container_, folder, new_control());

  ASSERT_TRUE(std::holds_alternative<Extracted>(outcome)) << describe(outcome);
  // The caller gives just the folder, so this returned path is how it learns where the payload
  // went.
  EXPECT_EQ(std::get<Extracted>(outcome).destination, folder + "/report.txt");
  EXPECT_EQ(test::read_file(folder + "/report.txt"), "the report\n");
  EXPECT_EQ(test::list_dir(folder), "report.txt");
}

TEST_F(Extraction, NeverReplacesTheContainerItself) {
  // The payload bears the container's own file name, which matters for the last check, where the
  // destination is made from that name. The bytes are kept to show that the container was not
  // touched.
  const std::string container = test::simple_container("c.tkfd", "payload\n");
  put_container(container);
  ASSERT_EQ(::link(container_.c_str(), (dir_ / "hard").c_str()), 0);
  ASSERT_EQ(::symlink("c.tkfd", (dir_ / "soft").c_str()), 0);
  const std::string refusal =
      " is the container being extracted, and extracting onto it would replace the container with its payload";
  struct Case {
    const char* name;
    std::string container;
    std::string destination;
  };
  // The four cases reach one file through different names. Comparing path strings would catch only
  // the first, so the refusal has to rest on which file each path leads to, with links followed on
  // either side.
  const std::vector<Case> cases = {
      {"the same path", container_, container_},
      {"a hard link to it", container_, dir_ / "hard"},
      {"a symbolic link to it", container_, dir_ / "soft"},
      {"the file behind the container's symbolic link", dir_ / "soft", container_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = tuckfold::extract_to_path(c.container, c.destination, new_control());
    ASSERT_NE(failure(outcome), nullptr) << describe(outcome);
    // The message repeats the destination as the caller gave it, not the file it leads to.
    EXPECT_EQ(failure(outcome)->error.message(), "i/o error: " + c.destination + refusal);
    EXPECT_EQ(test::read_file(container_), container);
    // The links have to survive as well: a rename onto "hard" or "soft" would leave the container
    // whole but take the link's place.
    EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd hard soft");
  }
  // Opening with the desktop extracts under the payload's own name, which
  // here is the container's.
  const auto outcome = tuckfold::extract_into_directory(container_, dir_.path(), new_control());
  ASSERT_NE(failure(outcome), nullptr) << describe(outcome);
  EXPECT_EQ(failure(outcome)->error.message(), "i/o error: " + container_ + refusal);
  EXPECT_EQ(test::read_file(container_), container);
}

TEST_F(Extraction, DestinationsThatAreNotRegularFilesAreLeftAsTheyAre) {
  put_container(test::simple_container("data.bin", "payload\n"));
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  // A socket is put into the folder because binding it to a path creates an entry of that type.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir_ / "sock";
  // Strictly shorter, so that the zeroed address keeps at least one zero byte after the copied
  // path.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Only root can make a device node; root is also who could destroy one.
  const bool device = ::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  std::vector<std::pair<std::string, std::string>> cases = {
      {dir_ / "pipe", " is a named pipe, and an extraction replaces only a regular file"},
      {dir_ / "sock", " is a socket, and an extraction replaces only a regular file"},
  };
  // The case is added only where the node could be made; an ordinary user runs the test without
  // it.
  if (device) cases.push_back({dir_ / "null", " is a character device, and an extraction replaces only a regular file"});
  for (const auto& [destination, refusal] : cases) {
    SCOPED_TRACE(destination);
    struct stat before;
    // Taken without following links, to compare the entry itself before and after.
    ASSERT_EQ(::lstat(destination.c_str(), &before), 0);

    const auto outcome = tuckfold::extract_to_path(container_, destination, new_control());

    ASSERT_NE(failure(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failure(outcome)->error.message(), "i/o error: " + destination + refusal);
    struct stat after;
    ASSERT_EQ(::lstat(destination.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The same inode means that the entry was left in place. An equal type alone could also be a
    // new node made under the old name.
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  ::close(sock);
  // Closing the socket does not remove its entry, so it is still listed.
  EXPECT_EQ(test::list_dir(dir_.path()), device ? "c.tkfd null pipe sock" : "c.tkfd pipe sock");
}

// The rule that only a regular file is replaced looks at the destination, not at what a link there
// points to, so even a link to a named pipe gives way to the payload.
TEST_F(Extraction, ASymbolicLinkAtTheDestinationIsReplacedNeverFollowed) {
  put_container(test::simple_container("data.bin", "payload\n"));
  test::write_file(dir_ / "target.txt", "the link's target\n");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  // A regular file, a pipe and a name that does not exist: following the link would overwrite the
  // first, block on or write into the second, and create the third.
  for (const char* target : {"target.txt", "pipe", "missing"}) {
    SCOPED_TRACE(target);
    ::unlink(destination_.c_str());
    ASSERT_EQ(::symlink(target, destination_.c_str()), 0);

    const auto outcome = tuckfold::extract_to_path(container_, destination_, new_control());

    ASSERT_TRUE(std::holds_alternative<Extracted>(outcome)) << describe(outcome);
    struct stat st;
    // Looks at the entry itself; with a plain stat the old link to "target.txt" would pass for a
    // regular file.
    ASSERT_EQ(::lstat(destination_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(test::read_file(destination_), "payload\n");
    EXPECT_EQ(test::read_file(dir_ / "target.txt"), "the link's target\n");
  }
  // "missing" is not in the list, so nothing was created through the dangling link.
  EXPECT_EQ(test::list_dir(dir_.path()), "c.tkfd out pipe target.txt");
}

// Payloads whose data does not match their declared size: the stream stops
// at the declared size, so progress never passes it, and nothing is left.
TEST(ExtractCommand, PayloadOfAnotherSizeThanDeclaredFailsAndLeavesNothing) {
  z_stream z{};
  // The negative window size makes zlib write a raw deflate stream without header and trailer,
  // which is the form ZIP members use.
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(64u << 20, '\0');
  // With room for the worst case, the single deflate call below can finish the whole stream.
  std::string bomb(deflateBound(&z, zeros.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(bomb.data());
  z.avail_out = static_cast<uInt>(bomb.size());
  deflate(&z, Z_FINISH);
  // Cut to the bytes actually produced; what follows them is unused buffer.
  bomb.resize(z.total_out);
  deflateEnd(&z);
  // Used on all 64 MiB of zeros, so the checksum fits the full content and the case has to fail on
  // its length.
  auto crc_of = [](const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  };
  // The stored bytes stay complete and only the declared size is false, in either direction.
  auto stored = [](std::string data, uint32_t declared) {
    test::ZipMember m = test::file_member("data.bin", std::move(data));
    m.declared_size = declared;
    return test::build_zip({test::file_member(kMetadataName, test::metadata_text("data.bin")), m});
  };
  const std::string half = varied_text(50000);
  // Inflates to 50000 bytes, half of the 100000 it declares, so the stream ends properly but too
  // early.
  test::ZipMember short_deflated = test::file_member("data.bin", half);
  short_deflated.method = 8;
  short_deflated.declared_size = 100000;

  struct Case {
    const char* name;
    std::string container;
    // The upper limit for the progress count: whoever shows progress divides by this size, so the
    // count may not go past it.
    uint64_t declared;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"deflated, 64 MiB of zeros declared as 1 KiB, checksum of all of it",
       container_with_deflate_stream("data.bin", bomb, crc_of(zeros), 1024), 1024,
       "i/o error: the member's content is longer than the 1024 bytes it declares"},
      {"stored, 1 MiB declared as 1 KiB", stored(varied_text(1 << 20), 1024), 1024,
       "i/o error: the member's content is longer than the 1024 bytes it declares"},
      {"stored, ends short", stored(varied_text(1000), 4096), 4096,
       "i/o error: the member's content ends after 1000 of the 4096 bytes it declares"},
      {"deflated, ends short", test::build_zip({test::file_member(kMetadataName, test::metadata_text("data.bin")),
                                                short_deflated}),
       100000, "i/o error: the member's content ends after 50000 of the 100000 bytes it declares"},
  };
  const std::string cli = test::sh(TKFD_CLI_PATH);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::write_file(dir / "c.tkfd", c.container);
    auto control = new_control();

    // The message is checked on the library call first and then on the program, whose output has
    // to be the same sentence with a line break and whose exit status has to be 1.
    const auto outcome = tuckfold::extract_to_path(dir / "c.tkfd", dir / "out", control);

    ASSERT_NE(failure(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failure(outcome)->error.message(), c.message);
    EXPECT_LE(control->bytes_written.load(), c.declared);
    EXPECT_EQ(test::list_dir(dir.path()), "c.tkfd");

    std::string output;
    EXPECT_EQ(test::run(cli + " extract " + test::sh(dir / "c.tkfd") + " " + test::sh(dir / "out"), &output), 1);
    EXPECT_EQ(output, c.message + "\n");
    // Checked again, since the program's run stages a file of its own.
    EXPECT_EQ(test::list_dir(dir.path()), "c.tkfd");
  }
}

TEST(ExtractCommand, ReportsOutcomeAndExitStatus) {
  test::TempDir dir;
  const std::string cli = test::sh(TKFD_CLI_PATH);
  test::write_file(dir / "c.tkfd", test::simple_container("data.bin", "payload\n"));
  test::write_file(dir / "v2.tkfd", test::simple_container("data.bin", "payload\n", "2.0"));
  std::string output;

  // A backslash in the destination is doubled on screen.
  const std::string destination = dir / "back\\slash";
  // Three exit statuses are covered: 0 for success, 1 for an extraction that failed, and 2 for a
  // call with its destination missing.
  EXPECT_EQ(test::run(cli + " extract " + test::sh(dir / "c.tkfd") + " " + test::sh(destination), &output), 0);
  EXPECT_EQ(output, "Extracted to " + dir.path() + "/back\\\\slash\n");
  // The doubling is for display only: the file is found under the name with a single backslash.
  EXPECT_EQ(test::read_file(destination), "payload\n");

  EXPECT_EQ(test::run(cli + " extract " + test::sh(dir / "v2.tkfd") + " " + test::sh(dir / "v2-out"), &output), 1);
  EXPECT_EQ(output, "tuckfold_version \"2.0\" is not one this build implements (SPEC 3)\n");

  EXPECT_EQ(test::run(cli + " extract " + test::sh(dir / "c.tkfd"), &output), 2);
  // No "v2-out" is listed, so the refused version left no file.
  EXPECT_EQ(test::list_dir(dir.path()), "back\\slash c.tkfd v2.tkfd");
}

TEST(ExtractCommand, InterruptStopsAndLeavesNothing) {
  test::TempDir dir;
  // Inflating zeros is fast: the payload is large enough to still be running
  // when the interrupt comes.
  test::write_file(dir / "big.tkfd", deflated_zeros_container(1u << 30));
  // Wait for the staged file to hold part of the payload, then hold the
  // command still (a fast machine inflates the rest in a fraction of a
  // second) for a little longer than one progress tick, so that progress
  // would be shown as it goes on had it not been kept off a standard error
  // that is no terminal; the interrupt is waiting when it goes on.
  const std::string script = "cd " + test::sh(dir.path()) + " && { " + test::sh(TKFD_CLI_PATH) +
                             " extract big.tkfd out > log 2>&1 & pid=$!; "
                             "for i in $(seq 1 1000); do "
                             "for f in .tmp* /proc/$pid/fd/*; do case $(readlink \"$f\") in *'/#'*' (deleted)'|'') "
                             "[ -s \"$f\" ] && break 2;; esac; done; sleep 0.01; done; "
                             "kill -STOP $pid; sleep 0.12; kill -INT $pid; kill -CONT $pid; wait $pid; "
                             "echo \"status $?\"; cat log; }";
  std::string output;
  // The script looks for the staged file under a `.tmp` name, where `readlink` prints nothing, and
  // among the open descriptors, where an unnamed file appears as "/#… (deleted)". A shell without
  // job control starts background commands with SIGINT ignored, so the command has to take up the
  // signal even then. The script's own status is that of `cat`; the command's is printed as
  // "status 1".
  ASSERT_EQ(test::run(script, &output), 0);
  // Compared as a whole, so any progress line in the log would fail the test.
  EXPECT_EQ(output, "status 1\nStopped. Nothing was left behind.\n");
  EXPECT_EQ(test::list_dir(dir.path()), "big.tkfd log");
}

// Ending signals stop an extraction the way Ctrl-C does: nothing is left.
TEST(ExtractCommand, TerminateAndHangUpStopAndLeaveNothing) {
  test::TempDir dir;
  test::write_file(dir / "big.tkfd", deflated_zeros_container(1u << 30));
  // Both signals use the same folder, which works only because each round leaves nothing but the
  // container and the log.
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t pid = test::start({TKFD_CLI_PATH, "extract", "big.tkfd", "out"}, dir.path(), dir / "log");
    // Until the staged file holds part of the payload, so that the signal lands mid-payload.
    const bool writing = test::wait_until([&] { return test::staged_size(dir.path()) > 0; });
    ::kill(pid, signal);
    // Checked after the signal has been sent, so the child is ended and collected even when the
    // wait did not succeed.
    EXPECT_TRUE(writing);
    // Status 1 means that the program ended by itself after cleaning up; the default action of the
    // signal would have killed it before it could.
    EXPECT_EQ(test::finish(pid), 1);
    EXPECT_EQ(test::read_file(dir / "log"), "Stopped. Nothing was left behind.\n");
    EXPECT_EQ(test::list_dir(dir.path()), "big.tkfd log");
  }
}

// Started under nohup, a hang-up is not the user's wish to stop.
TEST(ExtractCommand, AHangUpIgnoredFromTheStartStaysIgnored) {
  test::TempDir dir;
  // A quarter of the size used above: this extraction has to run to its end, yet last long enough
  // for the signal to arrive in the middle.
  test::write_file(dir / "big.tkfd", deflated_zeros_container(256u << 20));
  // The last argument names the signals the child starts with as ignored, which is the state
  // `nohup` leaves a program in.
  const pid_t pid = test::start({TKFD_CLI_PATH, "extract", "big.tkfd", "out"}, dir.path(), dir / "log", {SIGHUP});
  EXPECT_TRUE(test::wait_until([&] { return test::staged_size(dir.path()) > 0; }));
  ::kill(pid, SIGHUP);
  // A handler installed without looking at the inherited action would have stopped the extraction
  // and given 1.
  EXPECT_EQ(test::finish(pid), 0);
  EXPECT_EQ(test::read_file(dir / "log"), "Extracted to out\n");
  EXPECT_EQ(test::list_dir(dir.path()), "big.tkfd log out");
}

}  // namespace

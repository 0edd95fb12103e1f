// Files a hostile sender can make: archives that ZIP readers would read in
// different ways, and paths that are not regular files. Each is refused with
// its sentence by the library and by tkfd alike, and nothing waits forever.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support.hpp"
#include "tkfd/container.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;

const std::string kMeta = "tuckfold.metadata.toml";
const std::string kNotZip = "not conformant: not a readable ZIP archive: ";
const std::string kTwoReadings =
    kNotZip +
    "two readings of the archive's end records find different members, so ZIP tools would disagree about what it "
    "holds";

ZipMember meta() { return file_member(kMeta, metadata_text("p.bin")); }

std::string verdict_of_file(const std::string& path) {
  auto file = tkfd::File::open_read(path);
  if (!file) return file.error().message();
  auto v = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
  return v ? v->text() : v.error().message();
}

// What tkfd prints for `args`, and its exit status, run without a shell.
std::pair<int, std::string> tkfd_says(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), TKFD_CLI_PATH);
  const std::string log = dir / "tkfd.log";
  const int status = finish(start(args, dir.path(), log));
  std::string out = read_file(log);
  ::unlink(log.c_str());
  return {status, out};
}

std::string joined(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& r : records) out += r;
  return out;
}

// The real end record of `members` carries, as its comment, a second central
// directory of `hidden_records` and an end record for it, which ends the file.
std::string with_directory_in_comment(const std::string& members, const std::vector<std::string>& real_records,
                                      const std::vector<std::string>& hidden_records) {
  const std::string real = joined(real_records), hidden = joined(hidden_records);
  const size_t real_at = members.size();
  const size_t hidden_at = real_at + real.size() + 22;
  const std::string comment =
      hidden + end_record(static_cast<uint16_t>(hidden_records.size()), static_cast<uint32_t>(hidden.size()),
                          static_cast<uint32_t>(hidden_at));
  return members + real +
         end_record(static_cast<uint16_t>(real_records.size()), static_cast<uint32_t>(real.size()),
                    static_cast<uint32_t>(real_at), comment);
}

struct Fixture {
  const char* what;
  std::string bytes;
  std::string verdict;
};

std::vector<Fixture> hostile_fixtures() {
  ZipMember renamed = file_member("p.bin", "payload");
  renamed.local_name = "x.bin";

  ZipMember on_metadata = file_member("p.bin", "payload");
  on_metadata.shares_local_header_of = 0;

  ZipMember shared = file_member("p.bin", "payload");
  shared.shares_local_header_of = 1;

  ZipMember overlong = file_member("p.bin", "payload");
  overlong.central_compressed_size = 7 + 20;

  // A member whose local header and data sit inside the stored data of the payload.
  const ZipParts inner = split_zip(build_zip({file_member("x", "inner")}));
  const ZipParts outer = split_zip(build_zip({meta(), file_member("p.bin", "AAAA" + inner.members + "BBBB")}));
  const size_t payload_data = outer.members.find("AAAA" + inner.members);
  std::string inner_record = inner.central_records[0];
  put32(inner_record, 42, static_cast<uint32_t>(payload_data + 4));
  std::vector<std::string> nested_records = outer.central_records;
  nested_records.push_back(inner_record);
  const std::string nested_central = joined(nested_records);
  const std::string nested = outer.members + nested_central +
                             end_record(3, static_cast<uint32_t>(nested_central.size()),
                                        static_cast<uint32_t>(outer.members.size()));

  // Two payload members in the file; each central directory lists one, or both.
  const ZipParts two = split_zip(build_zip({meta(), file_member("p.bin", "first"), file_member("p.bin", "second")}));
  const auto& rec = two.central_records;

  // A stored payload that is itself a ZIP archive ends close to the end of
  // the container, end record and all: no reason to refuse it.
  const std::string zip_payload = build_zip({file_member("inner.txt", "inner")});

  return {
      {"a local header names its member otherwise", build_zip({meta(), renamed}),
       kNotZip + "member \"p.bin\" is named \"x.bin\" in its local header; a container's members are named once "
                 "(SPEC 2.1)"},
      {"the payload entry points at the metadata's local header", build_zip({meta(), on_metadata}),
       kNotZip + "member \"p.bin\" is named \"tuckfold.metadata.toml\" in its local header; a container's members "
                 "are named once (SPEC 2.1)"},
      {"two entries share one payload", build_zip({meta(), file_member("p.bin", "payload"), shared}),
       kNotZip + "the data of \"p.bin\" overlaps that of \"p.bin\""},
      {"a member hidden inside the payload's data", nested,
       kNotZip + "the data of \"x\" overlaps that of \"p.bin\""},
      {"stored size runs into the next member",
       build_zip({meta(), overlong, file_member("notes.txt", "notes")}),
       kNotZip + "the data of \"notes.txt\" overlaps that of \"p.bin\""},
      {"stored size runs into the central directory", build_zip({meta(), overlong}),
       kNotZip + "the data of \"p.bin\" runs into the central directory"},
      {"a directory with one more member hidden in the comment",
       with_directory_in_comment(two.members, {rec[0], rec[1], rec[2]}, {rec[0], rec[2]}), kTwoReadings},
      {"the same names, other data, hidden in the comment",
       with_directory_in_comment(two.members, {rec[0], rec[2]}, {rec[0], rec[1]}), kTwoReadings},
      {"an empty end record inside the comment",
       build_zip({meta(), file_member("p.bin", "payload")}, {end_record(0, 0, 0)}), kTwoReadings},
      {"control: a plain container", build_zip({meta(), file_member("p.bin", "payload")}), "conformant"},
      {"control: a stored payload that is a ZIP archive", build_zip({meta(), file_member("p.bin", zip_payload)}),
       "conformant"},
  };
}

TEST(HostileArchives, RefusedByTheLibraryAndByTkfd) {
  TempDir dir;
  for (const auto& f : hostile_fixtures()) {
    SCOPED_TRACE(f.what);
    const std::string path = dir / "c.tkfd";
    write_file(path, f.bytes);

    EXPECT_EQ(verdict_of_file(path), f.verdict);
    const auto [status, out] = tkfd_says(dir, {"check", "c.tkfd"});
    EXPECT_EQ(out, f.verdict + "\n");
    EXPECT_EQ(status, f.verdict == "conformant" ? 0 : 1);
    if (f.verdict == "conformant") continue;

    // Every command that opens the file refuses it with the same sentence.
    const std::string sentence = f.verdict.substr(std::string("not conformant: ").size());
    EXPECT_EQ(tkfd_says(dir, {"extract", "c.tkfd", "out"}), std::make_pair(1, sentence + "\n"));
    write_file(dir / "edited.toml", metadata_text("p.bin") + "note = 1\n");
    EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--metadata", "edited.toml"}),
              std::make_pair(1, "Not saved: " + sentence + "\n"));
    EXPECT_EQ(read_file(path), f.bytes);
    EXPECT_EQ(list_dir(dir.path()), "c.tkfd edited.toml");
    ::unlink((dir / "edited.toml").c_str());
  }
}

// A named pipe, a device or a socket given as a container would make open()
// or read() wait for a writer that never comes; a directory cannot be read.
TEST(HostilePaths, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "sock";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  write_file(dir / "c.tkfd", simple_container("p.bin", "payload"));

  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "pipe", "i/o error: the file is a named pipe, not a regular file"},
      {dir / "sock", "i/o error: the file is a socket, not a regular file"},
      {"/dev/null", "i/o error: the file is a character device, not a regular file"},
      {dir / "folder", "i/o error: Is a directory (os error 21)"},
  };
  for (const auto& [path, sentence] : cases) {
    SCOPED_TRACE(path);
    auto file = tkfd::File::open_read(path);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message(), sentence);

    EXPECT_EQ(tkfd_says(dir, {"check", path}), std::make_pair(1, sentence + "\n"));
    EXPECT_EQ(tkfd_says(dir, {"metadata", path}), std::make_pair(1, sentence + "\n"));
    EXPECT_EQ(tkfd_says(dir, {"extract", path, "out"}), std::make_pair(1, sentence + "\n"));
    EXPECT_EQ(tkfd_says(dir, {"save", path, "--payload", "c.tkfd"}), std::make_pair(1, "Not saved: " + sentence + "\n"));
    EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--metadata", path}),
              std::make_pair(1, "Not saved: " + sentence + "\n"));
    EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--payload", path}),
              std::make_pair(1, "Not saved: " + sentence + "\n"));
  }
  ::close(sock);
  EXPECT_EQ(list_dir(dir.path()), "c.tkfd folder pipe sock");
}

TEST(HostilePaths, MetadataTextOverTheLimitIsRefusedUnread) {
  TempDir dir;
  const std::string original = simple_container("p.bin", "payload");
  write_file(dir / "c.tkfd", original);
  write_file(dir / "at-limit.toml", metadata_text("p.bin") + "#" +
                                        std::string(tkfd::kAppMetadataLimit - metadata_text("p.bin").size() - 2, 'x') +
                                        "\n");
  write_file(dir / "over-limit.toml", read_file(dir / "at-limit.toml") + " ");
  // A sparse file far larger than memory would allow reading whole.
  {
    const std::string huge = dir / "huge.toml";
    write_file(huge, metadata_text("p.bin"));
    ASSERT_EQ(::truncate(huge.c_str(), 64LL << 30), 0);
  }
  EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--metadata", "at-limit.toml"}), std::make_pair(0, std::string("Saved.\n")));
  const std::string saved = read_file(dir / "c.tkfd");
  for (const char* name : {"over-limit.toml", "huge.toml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--metadata", name}),
              std::make_pair(1, std::string("Not saved: ") + name +
                                    " holds more than 262144 bytes, the limit for a container's metadata (SPEC 6)\n"));
    EXPECT_EQ(read_file(dir / "c.tkfd"), saved);
  }
  EXPECT_EQ(list_dir(dir.path()), "at-limit.toml c.tkfd huge.toml over-limit.toml");
}

}  // namespace

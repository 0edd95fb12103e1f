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

// `members` with two central directories of the same size: the end record
// gives the offset of the first, while the second lies right before the end
// record, where readers that count back from the end record find it.
std::string with_two_directories(const std::string& members, const std::vector<std::string>& first,
                                 const std::vector<std::string>& second) {
  const std::string a = joined(first), b = joined(second);
  return members + a + b +
         end_record(static_cast<uint16_t>(first.size()), static_cast<uint32_t>(a.size()),
                    static_cast<uint32_t>(members.size()));
}

// A ZIP64 end record for `records` at `offset`, placed at `at`.
std::string zip64_record(const std::string& records, size_t count, uint64_t offset, uint64_t extensible = 0) {
  return le32(0x06064B50) + le64(44 + extensible) + le16(45) + le16(45) + le32(0) + le32(0) + le64(count) +
         le64(count) + le64(records.size()) + le64(offset) + std::string(extensible, '\0');
}
std::string zip64_locator(uint64_t record_at) { return le32(0x07064B50) + le32(0) + le64(record_at) + le32(1); }
const std::string kZip64MarkedEnd = end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);

// A member whose name is flagged UTF-8.
ZipMember utf8_member(std::string name, std::string data) {
  ZipMember m = file_member(std::move(name), std::move(data));
  m.flags = 1 << 11;
  return m;
}

// The payload `p.bin` with a further member `name`.
std::string aliased(const std::string& name) {
  return build_zip({meta(), file_member("p.bin", "payload"), file_member(name, "other")});
}
std::string same_file(const std::string& member, const std::string& other_quoted) {
  return kNotZip.substr(0, kNotZip.find("not a readable")) + "members \"" + member + "\" and \"" + other_quoted +
         "\" unpack to the same file, so ZIP tools would leave one in place of the other (SPEC 2.1)";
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
  overlong.local_compressed_size = 7 + 20;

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
  // Where the second and third members' local headers start.
  const size_t first_at = two.members.find(std::string("PK\x03\x04", 4), 1);
  const size_t second_at = two.members.find(std::string("PK\x03\x04", 4), first_at + 1);

  // A stored payload that is itself a ZIP archive ends close to the end of
  // the container, end record and all: no reason to refuse it.
  const std::string zip_payload = build_zip({file_member("inner.txt", "inner")});

  // Archives whose end records do not meet their directory.
  const ZipParts plain = split_zip(build_zip({meta(), file_member("p.bin", "payload")}));
  const std::string plain_central = joined(plain.central_records);
  std::string zip64_second_record;
  std::string zip64_second_record_sentence;
  {
    // Two directories, each with its ZIP64 record; the locator points at the
    // first, and Python's zipfile reads the one right before the locator.
    const std::string first = rec[0] + rec[1], second = rec[0] + rec[2];
    const size_t first_cd_at = two.members.size();
    const size_t first_record_at = first_cd_at + first.size();
    const size_t second_cd_at = first_record_at + 56;
    const size_t second_record_at = second_cd_at + second.size();
    zip64_second_record = two.members + first + zip64_record(first, 2, first_cd_at) + second +
                          zip64_record(second, 2, second_cd_at) + zip64_locator(first_record_at) + kZip64MarkedEnd;
    zip64_second_record_sentence = "the ZIP64 end of central directory record runs from byte " +
                                   std::to_string(first_record_at) + " to byte " + std::to_string(first_record_at + 56) +
                                   ", but its locator starts at byte " + std::to_string(second_record_at + 56) +
                                   "; the two must meet";
  }
  std::string zip64_extensible;
  std::string zip64_extensible_sentence;
  {
    const size_t record_at = plain.members.size() + plain_central.size();
    zip64_extensible = plain.members + plain_central + zip64_record(plain_central, 2, plain.members.size(), 56) +
                       zip64_locator(record_at) + kZip64MarkedEnd;
    zip64_extensible_sentence = "the ZIP64 end of central directory record runs from byte " + std::to_string(record_at) +
                                " to byte " + std::to_string(record_at + 56) + ", but its locator starts at byte " +
                                std::to_string(record_at + 112) + "; the two must meet";
  }
  std::string zip64_disagree = with_zip64_end(plain.members + plain_central +
                                              end_record(2, static_cast<uint32_t>(plain_central.size()),
                                                         static_cast<uint32_t>(plain.members.size())));
  put16(zip64_disagree, end_record_offset(zip64_disagree) + 8, 1);
  put16(zip64_disagree, end_record_offset(zip64_disagree) + 10, 1);
  const std::string directory_too_large =
      plain.members + plain_central + std::string(10, 'x') +
      end_record(2, static_cast<uint32_t>(plain_central.size() + 10), static_cast<uint32_t>(plain.members.size()));
  const std::string zip64_bad_signature =
      plain.members + plain_central +
      std::string(zip64_record(plain_central, 2, plain.members.size())).replace(0, 4, "PK\x06\x05") +
      zip64_locator(plain.members.size() + plain_central.size()) +
      end_record(2, static_cast<uint32_t>(plain_central.size()), static_cast<uint32_t>(plain.members.size()));
  // A ZIP64 end record that claims a million members and holds two.
  const std::string million_members =
      plain.members + plain_central + zip64_record(plain_central, 1000000, plain.members.size()) +
      zip64_locator(plain.members.size() + plain_central.size()) + kZip64MarkedEnd;

  // Local headers and data descriptors that say something else than the central records.
  ZipMember local_method = file_member("p.bin", "payload");
  local_method.local_method = 8;
  ZipMember local_encrypted = file_member("p.bin", "payload");
  local_encrypted.local_flags = 1;
  ZipMember local_crc = file_member("p.bin", "payload");
  local_crc.local_crc = 0x12345678;
  ZipMember local_compressed = file_member("p.bin", "payload");
  local_compressed.local_compressed_size = 3;
  ZipMember local_size = file_member("p.bin", "payload");
  local_size.local_size = 3;
  ZipMember local_zip64 = file_member("p.bin", "payload");
  local_zip64.local_size = 0xFFFFFFFF;
  local_zip64.local_compressed_size = 0xFFFFFFFF;
  local_zip64.local_extra = le16(1) + le16(16) + le64(3) + le64(7);
  ZipMember described = file_member("p.bin", "payload");
  described.descriptor = true;
  ZipMember described_meta = meta();
  described_meta.descriptor = true;
  described_meta.method = 8;
  ZipMember described_wrong_local = described;
  described_wrong_local.local_crc = 0x12345678;
  // The descriptor gives a CRC-32 the central record does not have.
  std::string described_wrong = build_zip({meta(), described});
  put32(described_wrong, described_wrong.rfind(std::string("PK\x07\x08", 4)) + 4, 0x12345678);
  ZipMember local_unicode_path = file_member("p.bin", "payload");
  local_unicode_path.local_extra = le16(0x7075) + le16(10) + "\x01" + le32(0) + "run.sh";
  // A whole member, local header and data, that no central record lists.
  const std::string hidden_member = split_zip(build_zip({file_member("p.bin", "hidden")})).members;
  ZipMember gap_member = file_member("p.bin", "payload");
  gap_member.gap_before = hidden_member;
  const size_t gap_at = split_zip(build_zip({meta()})).members.size();
  const std::string trailing_gap =
      plain.members + "PK\x03\x04xx" + plain_central +
      end_record(2, static_cast<uint32_t>(plain_central.size()), static_cast<uint32_t>(plain.members.size() + 6));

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
       with_directory_in_comment(two.members, {rec[0], rec[1], rec[2]}, {rec[0], rec[2]}),
       kNotZip + "bytes " + std::to_string(first_at) + " to " + std::to_string(second_at) +
           " belong to no member, and streaming ZIP readers would read them as members"},
      {"the same names, other data, hidden in the comment",
       with_directory_in_comment(two.members, {rec[0], rec[2]}, {rec[0], rec[1]}),
       kNotZip + "bytes " + std::to_string(second_at) + " to " +
           std::to_string(two.members.size() + rec[0].size() + rec[2].size() + 22) +
           " belong to no member, and streaming ZIP readers would read them as members"},
      {"an empty end record inside the comment",
       build_zip({meta(), file_member("p.bin", "payload")}, {end_record(0, 0, 0)}), kTwoReadings},
      // The same two payloads, each listed by one of two directories.
      {"a second directory before the end record", with_two_directories(two.members, {rec[0], rec[1]}, {rec[0], rec[2]}),
       kNotZip + "the central directory runs from byte " + std::to_string(two.members.size()) + " to byte " +
           std::to_string(two.members.size() + rec[0].size() + rec[1].size()) +
           ", but the end of central directory record starts at byte " +
           std::to_string(two.members.size() + rec[0].size() + rec[1].size() + rec[0].size() + rec[2].size()) +
           "; the two must meet"},
      {"a second ZIP64 record right before the locator", zip64_second_record, kNotZip + zip64_second_record_sentence},
      {"a ZIP64 record with extensible data", zip64_extensible, kNotZip + zip64_extensible_sentence},
      {"end record and ZIP64 record disagree", zip64_disagree,
       kNotZip + "the end of central directory record and the ZIP64 end of central directory record give different "
                 "record counts"},
      {"directory size larger than its records", directory_too_large,
       kNotZip + "the central directory's records take " + std::to_string(joined(plain.central_records).size()) +
           " bytes, but the end of central directory record gives its size as " +
           std::to_string(joined(plain.central_records).size() + 10)},
      {"a locator whose ZIP64 record has the wrong signature", zip64_bad_signature,
       kNotZip + "the central directory runs from byte " + std::to_string(plain.members.size()) + " to byte " +
           std::to_string(plain.members.size() + joined(plain.central_records).size()) +
           ", but the end of central directory record starts at byte " +
           std::to_string(plain.members.size() + joined(plain.central_records).size() + 56 + 20) +
           "; the two must meet"},
      {"a million members claimed", million_members,
       "conformance cannot be established: the archive declares 1000000 members, over this reader's limit of 65535 "
       "(SPEC 6)"},
      {"local method differs", build_zip({meta(), local_method}),
       kNotZip + "the local header of \"p.bin\" gives another compression method than its central directory record"},
      {"local header claims encryption", build_zip({meta(), local_encrypted}),
       kNotZip + "the local header of \"p.bin\" gives another general-purpose flags than its central directory "
                 "record"},
      {"local CRC-32 differs", build_zip({meta(), local_crc}),
       kNotZip + "the local header of \"p.bin\" gives another CRC-32 than its central directory record"},
      {"local compressed size differs", build_zip({meta(), local_compressed}),
       kNotZip + "the local header of \"p.bin\" gives another compressed size than its central directory record"},
      {"local uncompressed size differs", build_zip({meta(), local_size}),
       kNotZip + "the local header of \"p.bin\" gives another uncompressed size than its central directory record"},
      {"local ZIP64 extra gives another size", build_zip({meta(), local_zip64}),
       kNotZip + "the local header of \"p.bin\" gives another uncompressed size than its central directory record"},
      {"a descriptor's CRC-32 in the local header differs", build_zip({meta(), described_wrong_local}),
       kNotZip + "the local header of \"p.bin\" gives another CRC-32 than its central directory record"},
      {"a data descriptor that differs", described_wrong,
       kNotZip + "the data descriptor of \"p.bin\" does not repeat its central directory record"},
      {"a unicode path block in the local header", build_zip({meta(), local_unicode_path}),
       kNotZip + "a member carries extra field 0x7075, which replaces the name recorded for it; a container's members "
                 "are named once (SPEC 2.1)"},
      {"a member hidden between members", build_zip({meta(), gap_member}),
       kNotZip + "bytes " + std::to_string(gap_at) + " to " + std::to_string(gap_at + hidden_member.size()) +
           " belong to no member, and streaming ZIP readers would read them as members"},
      {"bytes after the last member", trailing_gap,
       kNotZip + "bytes " + std::to_string(plain.members.size()) + " to " + std::to_string(plain.members.size() + 6) +
           " belong to no member, and streaming ZIP readers would read them as members"},
      {"control: data descriptors", build_zip({described_meta, described}), "conformant"},
      {"a dot-slash twin of the payload", aliased("./p.bin"), same_file("p.bin", "./p.bin")},
      {"a rooted twin of the payload", aliased("/p.bin"), same_file("p.bin", "/p.bin")},
      {"a doubly rooted twin of the payload", aliased("//p.bin"), same_file("p.bin", "//p.bin")},
      {"a backslash twin of the payload", aliased(".\\p.bin"), same_file("p.bin", ".\\\\p.bin")},
      {"a case twin of the payload", aliased("P.bin"), same_file("p.bin", "P.bin")},
      {"a twin through a parent step", aliased("docs/../p.bin"), same_file("p.bin", "docs/../p.bin")},
      {"a directory entry twin of the payload", aliased("p.bin/"), same_file("p.bin", "p.bin/")},
      {"a normalisation twin of the payload",
       build_zip({file_member(kMeta, metadata_text("\xC3\xA9.bin")), utf8_member("\xC3\xA9.bin", "payload"),
                  utf8_member("e\xCC\x81.bin", "other")}),
       same_file("\xC3\xA9.bin", "e\\u{301}.bin")},
      {"a twin of the metadata", aliased("./TUCKFOLD.metadata.toml"),
       same_file(kMeta, "./TUCKFOLD.metadata.toml")},
      {"control: other members beside the payload", aliased("docs/p.bin"), "conformant"},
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
    std::string sentence = f.verdict;
    for (const std::string prefix : {"not conformant: ", "conformance cannot be established: "}) {
      if (sentence.starts_with(prefix)) sentence.erase(0, prefix.size());
    }
    EXPECT_EQ(tkfd_says(dir, {"extract", "c.tkfd", "out"}), std::make_pair(1, sentence + "\n"));
    write_file(dir / "edited.toml", metadata_text("p.bin") + "note = 1\n");
    EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--metadata", "edited.toml"}),
              std::make_pair(1, "Not saved: " + sentence + "\n"));
    EXPECT_EQ(read_file(path), f.bytes);
    EXPECT_EQ(list_dir(dir.path()), "c.tkfd edited.toml");
    ::unlink((dir / "edited.toml").c_str());
  }
}

// What we call conformant unpacks alike everywhere: each ZIP tool people
// use, reading the file or a stream of it, leaves our payload's bytes under
// our payload's name, and our metadata beside it.
struct Unpacker {
  const char* program;
  std::string command;  // with {c} for the container and {d} for the folder
};
const std::vector<Unpacker>& unpackers() {
  static const std::vector<Unpacker> all = {
      {"unzip", "unzip -o -qq {c} -d {d}"},
      {"bsdtar", "bsdtar -xf {c} -C {d}"},
      {"bsdtar", "bsdtar -xf - -C {d} < {c}"},
      {"python3", "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' {c} {d}"},
      {"7z", "7z x -y -bso0 -bsp0 -o{d} {c}"},
  };
  return all;
}

std::string filled(std::string command, const std::string& container, const std::string& folder) {
  command.replace(command.find("{c}"), 3, sh(container));
  command.replace(command.find("{d}"), 3, sh(folder));
  return command;
}

// Unpacks the conformant container at `path` with every tool and compares.
void expect_every_tool_agrees(const TempDir& dir, const std::string& path) {
  auto file = tkfd::File::open_read(path);
  ASSERT_TRUE(file.ok());
  auto c = tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
  ASSERT_TRUE(c.ok()) << c.error().message();
  auto stream = c->open_payload();
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  std::string payload;
  char buffer[65536];
  for (;;) {
    auto n = stream->read(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok()) << n.error().message();
    if (*n == 0) break;
    payload.append(buffer, *n);
  }
  for (const auto& u : unpackers()) {
    SCOPED_TRACE(u.command);
    if (!have(u.program)) {
      ADD_FAILURE() << u.program << " is missing (scripts/setup installs it)";
      continue;
    }
    const std::string folder = dir / "unpacked";
    ASSERT_EQ(run("rm -rf " + sh(folder) + " && mkdir " + sh(folder)), 0);
    std::string out;
    EXPECT_EQ(run(filled(u.command, path, folder), &out), 0) << out;
    EXPECT_TRUE(exists(folder + "/" + c->payload_name())) << list_dir(folder);
    if (exists(folder + "/" + c->payload_name())) {
      EXPECT_EQ(read_file(folder + "/" + c->payload_name()), payload);
    }
    EXPECT_EQ(read_file(folder + "/tuckfold.metadata.toml"), c->metadata_bytes());
  }
  ASSERT_EQ(run("rm -rf " + sh(dir / "unpacked")), 0);
}

TEST(HostileArchives, WhatWeCallConformantUnpacksAlikeInEveryZipTool) {
  TempDir dir;
  int conformant = 0;
  for (const auto& f : hostile_fixtures()) {
    if (f.verdict != "conformant") continue;
    SCOPED_TRACE(f.what);
    ++conformant;
    write_file(dir / "c.tkfd", f.bytes);
    expect_every_tool_agrees(dir, dir / "c.tkfd");
  }
  EXPECT_GE(conformant, 3);
}

TEST(HostileArchives, OrdinaryWritersStayConformantAndUnpackAlike) {
  TempDir dir;
  write_file(dir / "tuckfold.metadata.toml", metadata_text("data.bin"));
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) data += "line " + std::to_string(i * 7919 % 100003) + " of the log\n";
  write_file(dir / "data.bin", data);
  const std::string in = "cd " + sh(dir.path()) + " && rm -f out.zip && ";
  const std::string python = in + "python3 -c \"import zipfile\nwith zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED) as z:\n";
  // Python's writer on a stream it cannot seek puts sizes in data descriptors.
  const std::string python_stream =
      in + "python3 -c \"import io, sys, zipfile\nclass Pipe(io.RawIOBase):\n  def writable(self): return True\n"
           "  def write(self, b): return sys.stdout.buffer.write(b)\n"
           "with zipfile.ZipFile(Pipe(), 'w', zipfile.ZIP_{}) as z:\n"
           "  z.write('tuckfold.metadata.toml')\n  z.write('data.bin')\" > out.zip";
  auto with_method = [&](const char* method) {
    std::string command = python_stream;
    command.replace(command.find("{}"), 2, method);
    return command;
  };
  const std::vector<std::pair<std::string, std::string>> writers = {
      {"zip", in + "zip -q out.zip tuckfold.metadata.toml data.bin"},
      {"zip", in + "zip -q -fd out.zip tuckfold.metadata.toml data.bin"},
      {"zip", in + "zip -q -fz out.zip tuckfold.metadata.toml data.bin"},
      {"zip", in + "zip -q -0 -fd out.zip tuckfold.metadata.toml data.bin"},
      {"7z", in + "7z a -tzip -bso0 -bsp0 out.zip tuckfold.metadata.toml data.bin"},
      {"bsdtar", in + "bsdtar --format zip -cf out.zip tuckfold.metadata.toml data.bin"},
      {"bsdtar", in + "bsdtar --format zip --options zip:compression=store -cf out.zip tuckfold.metadata.toml data.bin"},
      {"python3", python + "  z.write('tuckfold.metadata.toml')\n  z.write('data.bin')\""},
      {"python3", python + "  z.write('tuckfold.metadata.toml')\n  with z.open('data.bin','w',force_zip64=True) as f: "
                           "f.write(open('data.bin','rb').read())\""},
      {"python3", with_method("DEFLATED")},
      {"python3", with_method("STORED")},
  };
  for (const auto& [program, command] : writers) {
    SCOPED_TRACE(command);
    if (!have(program)) {
      ADD_FAILURE() << program << " is missing (scripts/setup installs it)";
      continue;
    }
    std::string out;
    ASSERT_EQ(run(command, &out), 0) << out;
    EXPECT_EQ(verdict_of_file(dir / "out.zip"), "conformant");
    expect_every_tool_agrees(dir, dir / "out.zip");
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

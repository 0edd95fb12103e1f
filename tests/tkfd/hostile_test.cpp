// Files a hostile sender can make: archives that ZIP readers would read in
// different ways, and paths that are not regular files. Each is refused with
// its sentence by the library and by tkfd alike, and nothing waits forever.
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <zlib.h>

#include "support.hpp"
#include "tkfd/container.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;

// The member name that the fixtures give the metadata. The expected sentences quote it too, so
// fixtures and verdicts stay in step if it changes.
const std::string kMeta = "tuckfold.metadata.toml";
// Opening of the verdicts on an archive's records. Several helpers below cut it before "not a
// readable", at character 16, which leaves just "not conformant: " for faults in a readable
// archive. Rewording this constant must keep that phrase, or `find` returns npos and those helpers
// keep the whole prefix.
const std::string kNotZip = "not conformant: not a readable ZIP archive: ";
const std::string kTwoReadings =
    kNotZip +
    "two readings of the archive's end records find different members, so ZIP tools would disagree about what it "
    "holds";

// The metadata names `p.bin` as the payload, so fixtures that start with this member need a
// payload of exactly that name. Those with another payload name go through `with_payload`, which
// writes matching metadata.
ZipMember meta() { return file_member(kMeta, metadata_text("p.bin")); }

// The full verdict, which reads the data too, or with `structure_only` the
// verdict of the records and metadata alone.
std::string verdict_of_file(const std::string& path, bool structure_only = false) {
  // An open failure, a refusal and a verdict all come back as one string, so a test can compare
  // the whole outcome with one sentence. The file is moved into the check, which is why it is
  // opened anew for each call.
  auto file = tkfd::File::open_read(path);
  if (!file) return file.error().message();
  auto v = structure_only ? tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit)
                          : tkfd::check_conformance_with_data(std::move(*file), tkfd::kAppMetadataLimit);
  return v ? v->text() : v.error().message();
}

// What tkfd prints for `args`, and its exit status, run without a shell.
std::pair<int, std::string> tkfd_says(const TempDir& dir, std::vector<std::string> args) {
  // `args` is a copy, so the program path can be put in front as the first argument without
  // changing the caller's list. Relative names such as "c.tkfd" in the tests refer to files in
  // `dir`, whose path goes to `start`.
  args.insert(args.begin(), TKFD_CLI_PATH);
  const std::string log = dir / "tkfd.log";
  const int status = finish(start(args, dir.path(), log));
  // The log is read only after `finish` has given the exit status, then unlinked. It lies in the
  // test's own folder, so leaving it there would add "tkfd.log" to the listings that the tests
  // compare with `list_dir`.
  std::string out = read_file(log);
  ::unlink(log.c_str());
  return {status, out};
}

// Gives the central directory as one run of bytes. Its length is what an end record has to declare
// as the directory size, so the builders below take that size from the result and not from the
// record count.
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
  // An end record has 22 fixed bytes before its comment, so the hidden directory starts 22 bytes
  // after the real one ends. With 100 bytes of members and a real directory of 120, that is byte
  // 242. The hidden end record must give this offset from the start of the file, not from the
  // start of the comment.
  const size_t hidden_at = real_at + real.size() + 22;
  const std::string comment =
      hidden + end_record(static_cast<uint16_t>(hidden_records.size()), static_cast<uint32_t>(hidden.size()),
                          static_cast<uint32_t>(hidden_at));
  // The real record's comment length covers the hidden directory and its end record, so both end
  // records reach exactly to the end of the file. A check that the comment ends with the file
  // therefore cannot tell them apart.
  return members + real +
         end_record(static_cast<uint16_t>(real_records.size()), static_cast<uint32_t>(real.size()),
                    static_cast<uint32_t>(real_at), comment);
}

// `members` with two central directories of the same size: the end record
// gives the offset of the first, while the second lies right before the end
// record, where readers that count back from the end record find it.
std::string with_two_directories(const std::string& members, const std::vector<std::string>& first,
                                 const std::vector<std::string>& second) {
  // The two directories must have equal lengths for this to work. Counting back `a.size()` bytes
  // from the end record lands at members plus `b.size()`, which is the start of the second
  // directory only when both sizes match. The fixture gets this by listing two payloads with the
  // same name.
  const std::string a = joined(first), b = joined(second);
  return members + a + b +
         end_record(static_cast<uint16_t>(first.size()), static_cast<uint32_t>(a.size()),
                    static_cast<uint32_t>(members.size()));
}

// A ZIP64 end record for `records` at `offset`, placed at `at`.
std::string zip64_record(const std::string& records, size_t count, uint64_t offset, uint64_t extensible = 0) {
  // The size field leaves out the signature and itself, 12 bytes together, so a plain record of 56
  // bytes states 44. With `extensible` at 56 it states 100 and the record takes 112 bytes. The
  // layout sums below rely on the 56. The signature is written little-endian and appears in the
  // file as PK, 6, 6.
  return le32(0x06064B50) + le64(44 + extensible) + le16(45) + le16(45) + le32(0) + le32(0) + le64(count) +
         le64(count) + le64(records.size()) + le64(offset) + std::string(extensible, '\0');
}
// The locator takes 20 bytes: signature, disk number, offset of the ZIP64 record and the total of
// disks. It says disk 0 of 1; `zip64_on_disks` writes the same fields by hand to vary those two
// numbers.
std::string zip64_locator(uint64_t record_at) { return le32(0x07064B50) + le32(0) + le64(record_at) + le32(1); }
// A count, size and offset with all bits set tell a ZIP64 reader to take the real values from the
// ZIP64 record. Archives that end with this have no usable 32-bit values to fall back on.
const std::string kZip64MarkedEnd = end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);

// A member whose name is flagged UTF-8.
ZipMember utf8_member(std::string name, std::string data) {
  ZipMember m = file_member(std::move(name), std::move(data));
  // Bit 11 declares the name to be UTF-8. The assignment replaces the whole flags word, so a
  // caller that wants further bits must set them afterwards.
  m.flags = 1 << 11;
  return m;
}

// The payload `p.bin` with a further member `name`.
std::string aliased(const std::string& name) {
  // The twin comes last and holds other bytes than the payload. If both names led to one file on
  // disk, a tool that unpacks in order would leave "other" where "payload" belongs.
  return build_zip({meta(), file_member("p.bin", "payload"), file_member(name, "other")});
}
std::string same_file(const std::string& member, const std::string& other_quoted) {
  return kNotZip.substr(0, kNotZip.find("not a readable")) + "members \"" + member + "\" and \"" + other_quoted +
         "\" unpack to the same file, so ZIP tools would leave one in place of the other (SPEC 2.1)";
}

// One archive with the exact text expected for it. `what` labels failures through SCOPED_TRACE.
// The tests sort fixtures by comparing `verdict` with "conformant"; the word "control" in a label
// has no effect.
struct Fixture {
  const char* what;
  std::string bytes;
  std::string verdict;
  // Only the data check finds the fault: the structure alone is conformant.
  bool in_the_data = false;
};

// zlib's `crc32` started from 0 gives the same CRC-32 that ZIP records store, so the fixtures can
// claim a right or a deliberately different checksum for chosen bytes.
uint32_t crc_of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The header of a final stored deflate block of `bytes`: followed by them,
// a complete deflate stream.
std::string stored_block_header(const std::string& bytes) {
  // The header is 5 bytes: one that marks a final stored block, then the length and its
  // complement, 16 bits each. For "AAAA" it is 01 04 00 FB FF, so the whole stream takes 9 bytes.
  // The length field limits `bytes` to 65535.
  const auto n = static_cast<uint16_t>(bytes.size());
  return "\x01" + le16(n) + le16(static_cast<uint16_t>(~n));
}

// The payload "p.bin" with a name and flags of its own choosing.
std::string with_payload(const std::string& file, ZipMember payload) {
  // `file` is the payload name written into the metadata, while the member brings its own. The two
  // may differ in bytes on purpose, as when the stored name is code page 437 and the metadata has
  // the same name in UTF-8.
  return build_zip({file_member(kMeta, metadata_text(file)), std::move(payload)});
}

// A payload whose external attributes are MS-DOS ones under `host`.
ZipMember dos_member(uint8_t host, uint32_t attributes) {
  // The external attributes mean different things depending on the recorded host system, so the
  // fixtures vary both. Attribute 0x10 is the MS-DOS directory bit and 0x20 the archive bit, which
  // serves as the control.
  ZipMember m = file_member("p.bin", "payload");
  m.host = host;
  m.external = attributes;
  return m;
}

// `plain`'s members and records with a ZIP64 end record whose locator says
// disk `disk` of `total`.
std::string zip64_on_disks(const ZipParts& plain, uint32_t disk, uint32_t total) {
  // `plain` must hold two members, since the ZIP64 record is written with a count of 2. Everything
  // else in the layout fits together, with the record right before its locator, so the disk
  // numbers alone decide the verdict; disk 0 of 1 is the control that shows this.
  const std::string records = joined(plain.central_records);
  const size_t record_at = plain.members.size() + records.size();
  return plain.members + records + zip64_record(records, 2, plain.members.size()) + le32(0x07064B50) + le32(disk) +
         le64(record_at) + le32(total) + kZip64MarkedEnd;
}

// Builds the archives in memory and pairs them with their sentences. Those that need patched bytes
// or positions are prepared first, because their sentences name exact byte offsets computed from
// the same parts. Both archive tests call this function: one uses the whole list, the other the
// conformant entries.
std::vector<Fixture> hostile_fixtures() {
  ZipMember renamed = file_member("p.bin", "payload");
  // The central record still says `p.bin`, so a reader going by the directory and one going by
  // local headers would unpack the same data under different names.
  renamed.local_name = "x.bin";

  ZipMember on_metadata = file_member("p.bin", "payload");
  // The index counts members in the order given to `build_zip`; 0 is the metadata. The names then
  // differ between the payload's central record and the shared local header, and the expected
  // sentence reports that name, not an overlap.
  on_metadata.shares_local_header_of = 0;

  ZipMember shared = file_member("p.bin", "payload");
  // Index 1 is the genuine `p.bin`, so this entry has to come third in its archive. Here the names
  // agree and the refusal must come from the overlap check instead.
  shared.shares_local_header_of = 1;

  ZipMember overlong = file_member("p.bin", "payload");
  // The payload has 7 bytes and claims 27. Central and local header are given the same value, so
  // the comparison between them passes and the range check has to find the fault. What the 20
  // extra bytes run into, a following member or the central directory, depends on the archive it
  // is put in.
  overlong.central_compressed_size = 7 + 20;
  overlong.local_compressed_size = 7 + 20;

  // A member whose local header and data sit inside the stored data of the payload.
  const ZipParts inner = split_zip(build_zip({file_member("x", "inner")}));
  // The payload is stored, so the inner member's local header and data appear byte for byte in the
  // outer file. The letters on both sides keep the inner member away from the edges of the
  // payload's data.
  const ZipParts outer = split_zip(build_zip({meta(), file_member("p.bin", "AAAA" + inner.members + "BBBB")}));
  const size_t payload_data = outer.members.find("AAAA" + inner.members);
  std::string inner_record = inner.central_records[0];
  // Bytes 42 to 45 of a central record hold the offset of the local header. The inner record said
  // 0, its place in its own archive; it now points 4 bytes into the payload's data, just past
  // "AAAA".
  put32(inner_record, 42, static_cast<uint32_t>(payload_data + 4));
  std::vector<std::string> nested_records = outer.central_records;
  // The directory now lists three members whose names and headers are each consistent. Only the
  // position of the third, within the range of the second, is wrong, so the overlap check is what
  // this fixture exercises.
  nested_records.push_back(inner_record);
  const std::string nested_central = joined(nested_records);
  const std::string nested = outer.members + nested_central +
                             end_record(3, static_cast<uint32_t>(nested_central.size()),
                                        static_cast<uint32_t>(outer.members.size()));

  // Two payload members in the file; each central directory lists one, or both.
  const ZipParts two = split_zip(build_zip({meta(), file_member("p.bin", "first"), file_member("p.bin", "second")}));
  // Records 0, 1 and 2 belong to the metadata, the payload "first" and the payload "second".
  // Choosing {0, 1} or {0, 2} makes two directories with the same names that lead to different
  // data.
  const auto& rec = two.central_records;
  // Where the second and third members' local headers start.
  const size_t first_at = two.members.find(std::string("PK\x03\x04", 4), 1);
  // The search for `first_at` starts at byte 1 to step over the metadata's own header at byte 0,
  // and this one starts one byte past the previous match. The members are stored, so a signature
  // inside their contents would be found as well and shift these offsets.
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
    // Lays out members, first directory, its record, second directory, its record, locator and end
    // record. With 200 bytes of members and directories of 150, the first record is at 350, the
    // second directory at 406, the second record at 556 and the locator at 612. Both records
    // describe their own directory correctly.
    const size_t first_cd_at = two.members.size();
    const size_t first_record_at = first_cd_at + first.size();
    const size_t second_cd_at = first_record_at + 56;
    const size_t second_record_at = second_cd_at + second.size();
    zip64_second_record = two.members + first + zip64_record(first, 2, first_cd_at) + second +
                          zip64_record(second, 2, second_cd_at) + zip64_locator(first_record_at) + kZip64MarkedEnd;
    // The record that the locator names must end where the locator begins. With a second directory
    // and record in between it cannot, so the sentence gives the end of the first record, 56 bytes
    // after its start, and the start of the locator.
    zip64_second_record_sentence = "the ZIP64 end of central directory record runs from byte " +
                                   std::to_string(first_record_at) + " to byte " + std::to_string(first_record_at + 56) +
                                   ", but its locator starts at byte " + std::to_string(second_record_at + 56) +
                                   "; the two must meet";
  }
  std::string zip64_extensible;
  std::string zip64_extensible_sentence;
  {
    const size_t record_at = plain.members.size() + plain_central.size();
    // One directory and one record this time, but the record carries 56 extra zero bytes and
    // declares them. A reader that steps back 56 bytes from the locator would land in those zeros
    // and not on the record's signature.
    zip64_extensible = plain.members + plain_central + zip64_record(plain_central, 2, plain.members.size(), 56) +
                       zip64_locator(record_at) + kZip64MarkedEnd;
    // The expected end is the record's start plus 56, its fixed part, even though the record
    // declares a longer length. The locator starts at plus 112, so the two do not meet and the
    // extensible data is refused.
    zip64_extensible_sentence = "the ZIP64 end of central directory record runs from byte " + std::to_string(record_at) +
                                " to byte " + std::to_string(record_at + 56) + ", but its locator starts at byte " +
                                std::to_string(record_at + 112) + "; the two must meet";
  }
  std::string zip64_disagree = with_zip64_end(plain.members + plain_central +
                                              end_record(2, static_cast<uint32_t>(plain_central.size()),
                                                         static_cast<uint32_t>(plain.members.size())));
  // Bytes 8 and 10 of the end record hold the number of entries on this disk and in total. Both
  // are set to 1, so the end record agrees with itself and the difference lies between it and the
  // ZIP64 record, which covers two members.
  put16(zip64_disagree, end_record_offset(zip64_disagree) + 8, 1);
  put16(zip64_disagree, end_record_offset(zip64_disagree) + 10, 1);
  // Ten filler bytes lie between the last record and the end record, and the declared size counts
  // them in. The directory's range therefore meets the end record as required, and the fault shows
  // only when the records are walked and come out 10 bytes shorter than the declared size.
  const std::string directory_too_large =
      plain.members + plain_central + std::string(10, 'x') +
      end_record(2, static_cast<uint32_t>(plain_central.size() + 10), static_cast<uint32_t>(plain.members.size()));
  // The signature PK, 6, 6 becomes PK, 6, 5, while the ordinary end record holds true values and
  // not the ZIP64 markers. The expected verdict treats the directory as one described by the end
  // record alone: it stops 76 bytes too early, 56 for the damaged record and 20 for the locator.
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
  // These variants of `p.bin` change the local header and leave the central record as it was. One
  // field or one kind of value differs per variant, so the sentence that comes back shows which
  // comparison caught it.
  local_method.local_method = 8;
  ZipMember local_encrypted = file_member("p.bin", "payload");
  // Bit 0 marks a member as encrypted. A reader that works through the local headers would ask for
  // a password here, while one that uses the central directory would unpack the bytes as they are.
  local_encrypted.local_flags = 1;
  ZipMember local_crc = file_member("p.bin", "payload");
  local_crc.local_crc = 0x12345678;
  ZipMember local_compressed = file_member("p.bin", "payload");
  local_compressed.local_compressed_size = 3;
  ZipMember local_size = file_member("p.bin", "payload");
  local_size.local_size = 3;
  ZipMember local_zip64 = file_member("p.bin", "payload");
  // Sizes with all bits set send a reader to the ZIP64 extra field with id 1, which holds 16 bytes
  // here: the uncompressed size 3, then the compressed size 7. The compressed size fits the 7-byte
  // payload, so the expected sentence can only come from reading the extra field and comparing its
  // first value.
  local_zip64.local_size = 0xFFFFFFFF;
  local_zip64.local_compressed_size = 0xFFFFFFFF;
  local_zip64.local_extra = le16(1) + le16(16) + le64(3) + le64(7);
  ZipMember described = file_member("p.bin", "payload");
  described.descriptor = true;
  ZipMember described_meta = meta();
  described_meta.descriptor = true;
  // The metadata is deflated while the payload stays stored, so the control with both covers data
  // descriptors after either method. The stored one is also what makes Java's streaming reader
  // refuse that archive later on.
  described_meta.method = 8;
  ZipMember described_wrong_local = described;
  // A data descriptor does not excuse a local header that states another CRC-32: a value given
  // there still has to match the central record.
  described_wrong_local.local_crc = 0x12345678;
  // The descriptor gives a CRC-32 the central record does not have.
  std::string described_wrong = build_zip({meta(), described});
  // The search runs backwards to reach the descriptor that follows the payload's data; its CRC-32
  // comes right after the 4-byte signature. The local and central headers stay as built, so only
  // the descriptor disagrees.
  put32(described_wrong, described_wrong.rfind(std::string("PK\x07\x08", 4)) + 4, 0x12345678);
  ZipMember local_unicode_path = file_member("p.bin", "payload");
  local_unicode_path.local_extra = le16(0x7075) + le16(10) + "\x01" + le32(0) + "run.sh";
  // A whole member, local header and data, that no central record lists.
  const std::string hidden_member = split_zip(build_zip({file_member("p.bin", "hidden")})).members;
  ZipMember gap_member = file_member("p.bin", "payload");
  gap_member.gap_before = hidden_member;
  // The metadata member is the same as in the fixture, so the length of an archive's members with
  // nothing else in it is the offset where the hidden bytes begin. The expected range ends at that
  // offset plus the length of the hidden member.
  const size_t gap_at = split_zip(build_zip({meta()})).members.size();
  // Six bytes that start like a local header stand between the last member and the directory. The
  // offset in the end record is moved by 6 to match, so the directory is found and the unclaimed
  // bytes are the sole fault.
  const std::string trailing_gap =
      plain.members + "PK\x03\x04xx" + plain_central +
      end_record(2, static_cast<uint32_t>(plain_central.size()), static_cast<uint32_t>(plain.members.size() + 6));

  // Names that tools spell differently: the same bytes flagged and not, or
  // bytes above 127 without the UTF-8 flag either way round.
  const std::string e_acute = "\xC3\xA9.bin";
  const std::string e_acute_as_cp437 = "\xE2\x94\x9C\xE2\x8C\x90.bin";  // its bytes read as code page 437
  // The name is shown as we read it, through code page 437.
  auto unflagged = [](const std::string& cp437) {
    // `cp437` is the decoded name in UTF-8, not the stored bytes. A member stored as byte 82
    // followed by ".bin" is expected as "\xC3\xA9.bin", since 82 is that letter in code page 437.
    return kNotZip.substr(0, kNotZip.find("not a readable")) + "member \"" + cp437 +
           "\" has a name that is not ASCII, stored without the UTF-8 flag, so ZIP tools disagree on its spelling; "
           "make the container with `tkfd new` or another writer that sets the flag";
  };
  // Changes just the recorded host system of a correctly flagged member. The same UTF-8 name is
  // refused for hosts 0 and 6, MS-DOS and OS/2, and accepted for 11, NTFS, so the flag by itself
  // does not settle the verdict.
  auto from_host = [](uint8_t host, ZipMember m) {
    m.host = host;
    return m;
  };
  auto dos_spelled = [](const std::string& name) {
    return kNotZip.substr(0, kNotZip.find("not a readable")) + "member \"" + name +
           "\" has a name that is not ASCII, recorded by an MS-DOS or OS/2 system, which unzip spells through the OEM "
           "code page whatever its UTF-8 flag says, so ZIP tools disagree on its spelling; make the container with "
           "`tkfd new` or another writer that records a Unix system";
  };
  // A stored payload with a data descriptor whose data holds, after A, a
  // descriptor with A's CRC-32 and a local header for p.bin holding B.
  const std::string hidden_b = split_zip(build_zip({file_member("p.bin", "BBBB")})).members;
  const std::string a_part = "AAAA";
  // After "AAAA" come a descriptor signature and the CRC-32 of those four bytes, then straight
  // away a whole member. The size fields of a descriptor are left out, so the expected match at
  // byte 4 rests on signature and CRC-32 alone. The structure stays consistent; the fault is
  // visible only by reading the data.
  ZipMember fake_descriptor = file_member("p.bin", a_part + "PK\x07\x08" + le32(crc_of(a_part)) + hidden_b);
  fake_descriptor.descriptor = true;
  // The same with the CRC-32 of other bytes: honest data, as far as streaming readers go.
  ZipMember near_descriptor = file_member("p.bin", a_part + "PK\x07\x08" + le32(crc_of("AAAB")) + hidden_b);
  near_descriptor.descriptor = true;
  // A deflate stream that ends before the stored bytes do.
  ZipMember short_stream = file_member("p.bin", a_part);
  short_stream.method = 8;
  // `compressed` sets the stored bytes directly. The stream is complete after 9 of them, 5 of
  // header and 4 of data, and the size and CRC-32 describe those 4 correctly. Only the length of
  // what follows, a whole member, shows that the stream ends too soon.
  short_stream.compressed = stored_block_header(a_part) + a_part + hidden_b;
  short_stream.crc = crc_of(a_part);
  short_stream.declared_size = static_cast<uint32_t>(a_part.size());
  // A deflate stream that needs more bytes than are stored.
  ZipMember cut_stream = short_stream;
  // The block header promises 4 bytes and 2 follow, so the 7 stored bytes run out before the
  // stream ends. This must be reported as a fault in the data and not be taken for a short but
  // valid result.
  cut_stream.compressed = stored_block_header(a_part) + "AA";
  // The remaining variants are copies of one another, so their order matters: `wrong_size` repairs
  // the stream and declares 3 bytes for 4, `wrong_crc` restores the size and breaks the checksum,
  // and `honest_deflated` starts from `wrong_size` with its correct CRC-32 and fixes the size. An
  // edit to an earlier one carries into the later ones.
  ZipMember wrong_size = short_stream;
  wrong_size.compressed = stored_block_header(a_part) + a_part;
  wrong_size.declared_size = 3;
  ZipMember wrong_crc = wrong_size;
  wrong_crc.declared_size = 4;
  wrong_crc.crc = crc_of("AAAB");
  ZipMember honest_deflated = wrong_size;
  honest_deflated.declared_size = 4;
  const std::string data_not = kNotZip + "the data of \"p.bin\" ";

  ZipMember flag_5 = file_member("p.bin", "payload");
  flag_5.flags = 1 << 5;
  // The copies are made from `flag_5` and their flags then overwritten, so each payload ends up
  // with exactly one bit set and the sentence can name that bit.
  ZipMember flag_6 = flag_5, flag_13 = flag_5, flag_4 = flag_5;
  flag_6.flags = 1 << 6;
  flag_13.flags = 1 << 13;
  flag_4.flags = 1 << 4;
  ZipMember meta_flag_12 = meta();
  meta_flag_12.flags = 1 << 12;
  auto flag_sentence = [](const std::string& member, int bit) {
    return kNotZip + "member \"" + member + "\" sets general-purpose flag bit " + std::to_string(bit) +
           ", which ZIP tools read differently or refuse; a container's metadata and payload use bits 0 to 3 and 11 "
           "only";
  };
  // The number is the ZIP version times ten, so 64 means 6.4 and 255 means 25.5. The fixtures lie
  // on both sides of two thresholds: above 6.3, above 4.6 and exactly 4.6.
  auto version_needed = [](uint16_t version) {
    std::string zip = build_zip({meta(), file_member("p.bin", "payload")});
    const ZipParts parts = split_zip(zip);
    // The payload's central record: its "version needed" field.
    put16(zip, parts.members.size() + parts.central_records[0].size() + 6, version);
    return zip;
  };
  auto local_version_needed = [](uint16_t version) {
    std::string zip = build_zip({meta(), file_member("p.bin", "payload")});
    // Starting the search at byte 1 skips the metadata's local header and finds the payload's,
    // where "version needed" is at byte 4. The central record keeps its ordinary value, so the
    // check has to look at both places to refuse this archive.
    put16(zip, zip.find(std::string("PK\x03\x04", 4), 1) + 4, version);
    return zip;
  };
  // `member` is quoted as the archive spells it and `other` as the payload or metadata is named.
  // For "./P.BIN/x/y" beside "p.bin" the match must therefore ignore the leading dot step and the
  // case and still print both original spellings.
  auto inside = [](const std::string& member, const std::string& other) {
    return kNotZip.substr(0, kNotZip.find("not a readable")) + "member \"" + member +
           "\" unpacks into a folder named like \"" + other +
           "\", so ZIP tools would leave a folder where that file belongs";
  };
  const std::string directory_entry = kNotZip.substr(0, kNotZip.find("not a readable")) +
                                      "the payload member \"p.bin\" is a directory entry rather than a regular file "
                                      "entry (SPEC 2.3)";

  // Label, bytes, expected verdict and, where needed, the mark for faults that only the data
  // shows. Cases that depend on order, such as the encoding twins, appear both ways round. A
  // control sits next to many refusals to pin the boundary, so a new rule that is too strict fails
  // here and not just one that is too lax.
  std::vector<Fixture> fixtures = {
      {"an encoding twin: the payload's bytes again without the flag",
       build_zip({file_member(kMeta, metadata_text(e_acute)), utf8_member(e_acute, "A"), file_member(e_acute, "B")}),
       unflagged(e_acute_as_cp437)},
      {"the encoding twin placed first",
       build_zip({file_member(kMeta, metadata_text(e_acute)), file_member(e_acute, "B"), utf8_member(e_acute, "A")}),
       unflagged(e_acute_as_cp437)},
      {"a code page 437 name without the flag", with_payload(e_acute, file_member("\x82.bin", "payload")),
       unflagged(e_acute)},
      {"UTF-8 bytes without the flag, named by their code page 437 reading",
       with_payload(e_acute_as_cp437, file_member(e_acute, "payload")), unflagged(e_acute_as_cp437)},
      {"an unflagged non-ASCII name beside the payload",
       build_zip({meta(), file_member("p.bin", "payload"), file_member("notes-\x82.txt", "notes")}),
       unflagged("notes-\xC3\xA9.txt")},
      {"control: a flagged non-ASCII payload", with_payload(e_acute, utf8_member(e_acute, "payload")), "conformant"},
      {"a flagged non-ASCII payload from MS-DOS", with_payload(e_acute, from_host(0, utf8_member(e_acute, "payload"))),
       dos_spelled(e_acute)},
      {"a flagged non-ASCII payload from OS/2", with_payload(e_acute, from_host(6, utf8_member(e_acute, "payload"))),
       dos_spelled(e_acute)},
      {"control: a flagged non-ASCII payload from NTFS",
       with_payload(e_acute, from_host(11, utf8_member(e_acute, "payload"))), "conformant"},
      {"a member inside a folder named like the payload",
       build_zip({meta(), file_member("p.bin/x", "other"), file_member("p.bin", "payload")}),
       inside("p.bin/x", "p.bin")},
      {"a member inside a folder named like the payload, another spelling",
       build_zip({meta(), file_member("p.bin", "payload"), file_member("./P.BIN/x/y", "other")}),
       inside("./P.BIN/x/y", "p.bin")},
      {"a member inside a folder named like the metadata",
       build_zip({meta(), file_member("tuckfold.metadata.toml/x", "other"), file_member("p.bin", "payload")}),
       inside("tuckfold.metadata.toml/x", kMeta)},
      {"control: a folder named like the payload with more after it",
       build_zip({meta(), file_member("p.bin", "payload"), file_member("p.binx/y", "other")}), "conformant"},
      {"a payload named like the metadata but for case",
       with_payload("Tuckfold.metadata.toml", file_member("Tuckfold.metadata.toml", "payload")),
       same_file(kMeta, "Tuckfold.metadata.toml")},
      {"MS-DOS directory bit, MS-DOS host", with_payload("p.bin", dos_member(0, 0x10)), directory_entry},
      {"MS-DOS directory bit, OS/2 host", with_payload("p.bin", dos_member(6, 0x10)), directory_entry},
      {"MS-DOS directory bit, TOPS-20 host", with_payload("p.bin", dos_member(10, 0x10)), directory_entry},
      {"MS-DOS directory bit, NTFS host", with_payload("p.bin", dos_member(11, 0x10)), directory_entry},
      {"MS-DOS directory bit, VFAT host", with_payload("p.bin", dos_member(14, 0x10)), directory_entry},
      {"control: MS-DOS archive bit, NTFS host", with_payload("p.bin", dos_member(11, 0x20)), "conformant"},
      {"a ZIP64 locator for disk 0 of 0", zip64_on_disks(plain, 0, 0),
       kNotZip + "the ZIP64 end of central directory locator puts its record on disk 0 of 0; a container is a "
                 "single-disk archive, disk 0 of 1"},
      {"a ZIP64 locator for disk 0 of 2", zip64_on_disks(plain, 0, 2),
       kNotZip + "the ZIP64 end of central directory locator puts its record on disk 0 of 2; a container is a "
                 "single-disk archive, disk 0 of 1"},
      {"a ZIP64 locator for disk 1 of 1", zip64_on_disks(plain, 1, 1),
       kNotZip + "the ZIP64 end of central directory locator puts its record on disk 1 of 1; a container is a "
                 "single-disk archive, disk 0 of 1"},
      {"control: a ZIP64 locator for disk 0 of 1", zip64_on_disks(plain, 0, 1), "conformant"},
      {"version needed 6.4", version_needed(64),
       kNotZip + "member \"p.bin\" needs version 6.4 of the ZIP format to be unpacked, above 6.3, so ZIP tools such as "
                 "Python's zipfile and unzip refuse it"},
      {"version needed 25.5", version_needed(255),
       kNotZip + "member \"p.bin\" needs version 25.5 of the ZIP format to be unpacked, above 6.3, so ZIP tools such "
                 "as Python's zipfile and unzip refuse it"},
      {"version needed 6.4 in the local header only", local_version_needed(64),
       kNotZip + "member \"p.bin\" needs version 6.4 of the ZIP format to be unpacked, above 6.3, so ZIP tools such as "
                 "Python's zipfile and unzip refuse it"},
      {"version needed 5.1", version_needed(51),
       kNotZip + "member \"p.bin\" needs version 5.1 of the ZIP format to be unpacked, above 4.6, so unzip skips it; "
                 "a container's metadata and payload need 4.6 at most"},
      {"control: version needed 4.6", version_needed(46), "conformant"},
      {"payload flag bit 4", with_payload("p.bin", flag_4), flag_sentence("p.bin", 4)},
      {"payload flag bit 5", with_payload("p.bin", flag_5), flag_sentence("p.bin", 5)},
      {"payload flag bit 6", with_payload("p.bin", flag_6), flag_sentence("p.bin", 6)},
      {"payload flag bit 13", with_payload("p.bin", flag_13), flag_sentence("p.bin", 13)},
      {"metadata flag bit 12", build_zip({meta_flag_12, file_member("p.bin", "payload")}), flag_sentence(kMeta, 12)},
      {"a fake data descriptor inside stored data", with_payload("p.bin", fake_descriptor),
       data_not + "holds at byte 4 a data descriptor that repeats the CRC-32 of the bytes before it, and streaming ZIP "
                  "readers would end the member there",
       true},
      {"control: a data descriptor signature with another CRC-32", with_payload("p.bin", near_descriptor),
       "conformant"},
      {"a deflate stream that ends before its stored bytes", with_payload("p.bin", short_stream),
       data_not + "is a deflate stream that ends after 9 of its " +
           std::to_string(9 + hidden_b.size()) +
           " stored bytes, and streaming ZIP readers would read the rest as records",
       true},
      {"a deflate stream cut short", with_payload("p.bin", cut_stream),
       data_not + "is a deflate stream that does not end within its 7 stored bytes", true},
      {"a deflate stream longer than declared", with_payload("p.bin", wrong_size),
       data_not + "unpacks to more than the 3 bytes its records declare", true},
      {"a deflate stream with another CRC-32", with_payload("p.bin", wrong_crc),
       data_not + "does not match its CRC-32", true},
      {"control: a deflate stream that ends with its stored bytes", with_payload("p.bin", honest_deflated),
       "conformant"},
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
  return fixtures;
}

TEST(HostileArchives, RefusedByTheLibraryAndByTkfd) {
  TempDir dir;
  for (const auto& f : hostile_fixtures()) {
    SCOPED_TRACE(f.what);
    // The same path is rewritten for each fixture, so a container that an earlier round left there
    // cannot influence the next one.
    const std::string path = dir / "c.tkfd";
    write_file(path, f.bytes);

    EXPECT_EQ(verdict_of_file(path), f.verdict);
    const auto [status, out] = tkfd_says(dir, {"check", "c.tkfd"});
    EXPECT_EQ(out, f.verdict + "\n");
    // The exit status is 0 for a conformant container and 1 for both kinds of refusal, "not
    // conformant" and "conformance cannot be established"; the printed text is what separates
    // those two.
    EXPECT_EQ(status, f.verdict == "conformant" ? 0 : 1);
    // The structural verdict alone misses only what lies in the data.
    const std::string structural = f.in_the_data ? "conformant" : f.verdict;
    // For fixtures marked `in_the_data` this expects "conformant", which pins down what the
    // cheaper check does not promise. The command line with `--structure` must give the same
    // answer and the exit status that goes with it.
    EXPECT_EQ(verdict_of_file(path, true), structural);
    EXPECT_EQ(tkfd_says(dir, {"check", "--structure", "c.tkfd"}),
              std::make_pair(structural == "conformant" ? 0 : 1, structural + "\n"));
    // The checks below expect a refusal on opening. Conformant files have none, and faults in the
    // data are not seen by the structural check, so neither kind has a sentence to compare here.
    if (f.verdict == "conformant" || f.in_the_data) continue;

    // Every command that opens the file refuses it with the same sentence.
    std::string sentence = f.verdict;
    // `check` prints the whole verdict, while the commands below give the reason without its
    // opening. One of the two prefixes fits a given verdict, so at most one is removed.
    for (const std::string prefix : {"not conformant: ", "conformance cannot be established: "}) {
      if (sentence.starts_with(prefix)) sentence.erase(0, prefix.size());
    }
    EXPECT_EQ(tkfd_says(dir, {"extract", "c.tkfd", "out"}), std::make_pair(1, sentence + "\n"));
    // The new metadata still names `p.bin` and differs by one added line, so the save has a real
    // change to make and the refusal must come from the container itself.
    write_file(dir / "edited.toml", metadata_text("p.bin") + "note = 1\n");
    EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--metadata", "edited.toml"}),
              std::make_pair(1, "Not saved: " + sentence + "\n"));
    // A refused save must leave the container byte for byte as it was. The listing then shows that
    // neither `out` nor a temporary file was left behind by the two refused commands.
    EXPECT_EQ(read_file(path), f.bytes);
    EXPECT_EQ(list_dir(dir.path()), "c.tkfd edited.toml");
    ::unlink((dir / "edited.toml").c_str());
  }
}

// What we call conformant unpacks alike everywhere: each ZIP tool people
// use, reading the file or a stream of it, leaves our payload's bytes under
// our payload's name, and our metadata beside it.
struct Unpacker {
  // `program` is the name looked up to see whether the tool is installed, and `command` is the
  // shell line that is run. They differ for the Go entry, where the compiler is looked up and the
  // program it built is run.
  const char* program;
  std::string command;  // with {c} for the container, {d} for the folder and {t} for the built readers
  // Java's ZipInputStream refuses every stored member with a data
  // descriptor, however honest: for it, refusing such a container is agreeing.
  bool refuses_stored_descriptors = false;
};

// The smallest unpackers Go's archive/zip and Java's ZipFile and
// ZipInputStream allow, as programs would use them.
const char* const kGoUnpacker = R"(package main

import ("archive/zip"; "io"; "os"; "path/filepath")

func main() {
	r, err := zip.OpenReader(os.Args[1])
	if err != nil { panic(err) }
	for _, f := range r.File {
		to := filepath.Join(os.Args[2], f.Name)
		if f.FileInfo().IsDir() { os.MkdirAll(to, 0755); continue }
		os.MkdirAll(filepath.Dir(to), 0755)
		in, err := f.Open()
		if err != nil { panic(err) }
		out, err := os.Create(to)
		if err != nil { panic(err) }
		if _, err := io.Copy(out, in); err != nil { panic(err) }
		out.Close()
	}
}
)";
// With "-" as its first argument the program reads standard input through ZipInputStream, which
// meets the local headers as they arrive; with a path it uses ZipFile, which goes by the central
// directory. An exception ends it with a non-zero status, which the caller takes as a refusal.
// Java requires the file to be called Unpack.java after its public class.
const char* const kJavaUnpackers = R"(import java.io.*;
import java.nio.file.*;
import java.util.zip.*;

public class Unpack {
  static void write(Path to, ZipEntry e, InputStream in) throws IOException {
    if (e.isDirectory()) { Files.createDirectories(to); return; }
    Files.createDirectories(to.getParent());
    Files.copy(in, to, StandardCopyOption.REPLACE_EXISTING);
  }
  public static void main(String[] a) throws IOException {
    Path dir = Paths.get(a[1]);
    if (a[0].equals("-")) {
      try (ZipInputStream z = new ZipInputStream(System.in)) {
        for (ZipEntry e; (e = z.getNextEntry()) != null;) write(dir.resolve(e.getName()), e, z);
      }
      return;
    }
    try (ZipFile z = new ZipFile(a[0])) {
      for (ZipEntry e : java.util.Collections.list(z.entries())) {
        try (InputStream in = z.getInputStream(e)) { write(dir.resolve(e.getName()), e, in); }
      }
    }
  }
}
)";

// Builds the Go and Java unpackers into `tools` once per test.
void build_readers(const std::string& tools) {
  // The folder itself marks that the build was done, so the later containers of a test that share
  // its TempDir reuse the programs. A failed ASSERT leaves this function only; the caller goes on.
  if (exists(tools)) return;
  ASSERT_EQ(run("mkdir -p " + sh(tools)), 0);
  write_file(tools + "/unpack.go", kGoUnpacker);
  write_file(tools + "/Unpack.java", kJavaUnpackers);
  std::string out;
  // A compiler that is not installed is passed over here. For Go, `expect_every_tool_agrees` then
  // reports the missing program. The build cache is kept inside the tools folder, so the build
  // does not depend on a cache in the user's home.
  if (have("go")) {
    ASSERT_EQ(run("cd " + sh(tools) + " && GOCACHE=" + sh(tools + "/cache") + " go build -o unpack-go unpack.go", &out),
              0)
        << out;
  }
  if (have("javac")) {
    ASSERT_EQ(run("cd " + sh(tools) + " && javac Unpack.java", &out), 0) << out;
  }
}

const std::vector<Unpacker>& unpackers() {
  // The list mixes readers that go by the central directory with ones fed through a pipe. That is
  // what makes agreement meaningful: a member hidden from one kind of reader would show up as a
  // different result in the other.
  static const std::vector<Unpacker> all = {
      {"unzip", "unzip -o -qq {c} -d {d}"},
      {"bsdtar", "bsdtar -xf {c} -C {d}"},
      // Through a pipe, which cannot seek: the reader sees the local headers only.
      {"bsdtar", "cat {c} | bsdtar -xf - -C {d}"},
      {"python3", "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' {c} {d}"},
      {"7z", "7z x -y -bso0 -bsp0 -o{d} {c}"},
      {"go", "{t}/unpack-go {c} {d}"},
      {"java", "java -cp {t} Unpack {c} {d}"},
      {"java", "cat {c} | java -cp {t} Unpack - {d}", true},
  };
  return all;
}

std::string filled(std::string command, const std::string& container, const std::string& folder,
                   const std::string& tools = "") {
  // The placeholders are three characters long, and the first occurrence of each is replaced by
  // its shell-quoted value. A command without a placeholder, such as one with no {t}, is left as
  // it is. The value may touch other text, as in -o{d}.
  for (const auto& [field, value] : {std::pair<std::string, std::string>{"{c}", container}, {"{d}", folder},
                                     {"{t}", tools}}) {
    if (const size_t at = command.find(field); at != std::string::npos) command.replace(at, 3, sh(value));
  }
  return command;
}

// Unpacks the conformant container at `path` with every tool and compares.
void expect_every_tool_agrees(const TempDir& dir, const std::string& path) {
  // The library's own reading sets the standard: payload bytes, payload name and metadata bytes
  // come from here, and the tools are measured against them. A container that does not open stops
  // the comparison before a tool is run.
  auto file = tkfd::File::open_read(path);
  ASSERT_TRUE(file.ok());
  auto c = tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
  ASSERT_TRUE(c.ok()) << c.error().message();
  auto stream = c->open_payload();
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  std::string payload;
  char buffer[65536];
  // Reads in pieces until a read returns 0, which is the end of the data; an error fails the test
  // and cannot pass for an early end. The ordinary-writer payload of at least 300000 bytes needs
  // five or more turns of this 65536-byte buffer.
  for (;;) {
    auto n = stream->read(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok()) << n.error().message();
    if (*n == 0) break;
    payload.append(buffer, *n);
  }
  const std::string tools = dir / "readers";
  build_readers(tools);
  bool stored_with_descriptor = false;
  // Looks at the metadata and the payload for the pair that Java's streaming reader does not
  // accept: method 0, stored, together with flag bit 3, a data descriptor. `payload_index` is
  // dereferenced without a check, so the container must have a payload.
  for (const size_t i : {c->metadata_index(), *c->payload_index()}) {
    const tkfd::CentralEntry& e = c->central_entries()[i];
    stored_with_descriptor = stored_with_descriptor || (e.method == 0 && (e.flags & 8) != 0);
  }
  for (const auto& u : unpackers()) {
    SCOPED_TRACE(u.command);
    // A missing tool counts as a failure and not as a skip, since the claim is about all of the
    // listed tools. The loop goes on, so one run reports what is missing and still tests the rest.
    if (!have(u.program)) {
      ADD_FAILURE() << u.program << " is missing (scripts/setup installs it)";
      continue;
    }
    const std::string folder = dir / "unpacked";
    // Each tool starts with an empty folder. Files left by the previous tool would otherwise make
    // one that unpacked nothing look right.
    ASSERT_EQ(run("rm -rf " + sh(folder) + " && mkdir " + sh(folder)), 0);
    std::string out;
    // In this one combination the expected result is a non-zero status, and nothing is compared,
    // as no complete output can be expected. If the tool began to accept such archives, this would
    // fail and show that the exception is out of date.
    if (u.refuses_stored_descriptors && stored_with_descriptor) {
      EXPECT_NE(run(filled(u.command, path, folder, tools), &out), 0) << out;
      continue;
    }
    EXPECT_EQ(run(filled(u.command, path, folder, tools), &out), 0) << out;
    // Checking that the file exists comes before reading it, so a payload unpacked under another
    // name is reported as that, along with the folder's listing, and not as a difference in
    // contents.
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
    // The selection goes by verdict, so a fixture newly expected to be conformant is tried with
    // the tools without being added here. They share one TempDir, and with it one build of the Go
    // and Java readers.
    if (f.verdict != "conformant") continue;
    SCOPED_TRACE(f.what);
    ++conformant;
    write_file(dir / "c.tkfd", f.bytes);
    expect_every_tool_agrees(dir, dir / "c.tkfd");
  }
  // Keeps the test from passing on an empty selection, as it would if the verdict text changed and
  // no fixture matched any more.
  EXPECT_GE(conformant, 3);
}

// Go's archive/zip writing the named files, deflated or stored (with data
// descriptors, as it always writes them).
const char* const kGoWriter = R"(package main

import ("archive/zip"; "io"; "os")

func main() {
	out, err := os.Create(os.Args[1])
	if err != nil { panic(err) }
	w := zip.NewWriter(out)
	method := zip.Deflate
	if os.Args[2] == "store" { method = zip.Store }
	for _, name := range os.Args[3:] {
		f, err := w.CreateHeader(&zip.FileHeader{Name: name, Method: method})
		if err != nil { panic(err) }
		in, err := os.Open(name)
		if err != nil { panic(err) }
		if _, err := io.Copy(f, in); err != nil { panic(err) }
		in.Close()
	}
	if err := w.Close(); err != nil { panic(err) }
	out.Close()
}
)";

// Every writer people use makes, from a metadata file and a payload file
// named `payload`, a container we call conformant and every tool unpacks alike.
void expect_ordinary_writers_conformant(const std::string& payload) {
  TempDir dir;
  write_file(dir / "tuckfold.metadata.toml", metadata_text(payload));
  std::string data;
  // The multiplication and remainder vary the numbers from line to line without random data: 0,
  // 7919, 15838, and for i = 13, where 102947 passes 100003, 2944. The file is the same in each
  // run, compresses well and is larger than one read buffer.
  for (int i = 0; data.size() < 300000; ++i) data += "line " + std::to_string(i * 7919 % 100003) + " of the log\n";
  write_file(dir / payload, data);
  const std::string files = "tuckfold.metadata.toml " + sh(payload);
  // The old archive is removed first because writers such as zip and 7z add to an existing one,
  // which would mix the members of two writers.
  const std::string in = "cd " + sh(dir.path()) + " && rm -f out.zip && ";
  // The script's lines are real line breaks inside the shell's double quotes, so the Python code
  // uses single quotes throughout. The payload name comes in through `sys.argv`, which spares it a
  // second round of quoting inside the script.
  const std::string python = in + "python3 -c \"import sys, zipfile\nwith zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED) as z:\n";
  // Python's writer on a stream it cannot seek puts sizes in data descriptors.
  const std::string python_stream =
      in + "python3 -c \"import io, sys, zipfile\nclass Pipe(io.RawIOBase):\n  def writable(self): return True\n"
           "  def write(self, b): return sys.stdout.buffer.write(b)\n"
           "with zipfile.ZipFile(Pipe(), 'w', zipfile.ZIP_{}) as z:\n"
           "  z.write('tuckfold.metadata.toml')\n  z.write(sys.argv[1])\" " + sh(payload) + " > out.zip";
  // Fills the compression method into a copy of the stream command. The deflated and the stored
  // run are thus identical but for that word, and the stored one yields the stored member with a
  // data descriptor that Java's streaming reader refuses.
  auto with_method = [&](const char* method) {
    std::string command = python_stream;
    command.replace(command.find("{}"), 2, method);
    return command;
  };
  write_file(dir / "writer.go", kGoWriter);
  const std::string go = in + "GOCACHE=" + sh(dir / "go-cache") + " go run writer.go out.zip ";
  // A byte with its top bit set is outside ASCII, and in UTF-8 that holds for each byte of a
  // non-ASCII character, so testing single bytes is enough.
  const bool ascii = std::all_of(payload.begin(), payload.end(), [](char c) { return (c & 0x80) == 0; });
  // The program to look for, then the shell command that writes out.zip with it. The variants
  // matter as much as the programs: stored and deflated, sizes in the header or in a descriptor,
  // and a ZIP64 extra field forced on a small member.
  std::vector<std::pair<std::string, std::string>> writers = {
      {"7z", in + "7z a -tzip -bso0 -bsp0 out.zip " + files},
      {"bsdtar", in + "bsdtar --format zip -cf out.zip " + files},
      {"bsdtar", in + "bsdtar --format zip --options zip:compression=store -cf out.zip " + files},
      {"python3", python + "  z.write('tuckfold.metadata.toml')\n  z.write(sys.argv[1])\" " + sh(payload)},
      {"python3", python + "  z.write('tuckfold.metadata.toml')\n  with z.open(sys.argv[1],'w',force_zip64=True) as f: "
                           "f.write(open(sys.argv[1],'rb').read())\" " + sh(payload)},
      {"python3", with_method("DEFLATED")},
      {"python3", with_method("STORED")},
      {"ziptool", in + "ziptool -n out.zip add_file tuckfold.metadata.toml tuckfold.metadata.toml 0 0 add_file " +
                      sh(payload) + " " + sh(payload) + " 0 0"},
      {TKFD_CLI_PATH, in + sh(TKFD_CLI_PATH) + " new " + sh(payload) + " -o out.zip --metadata tuckfold.metadata.toml"},
  };
  // Info-ZIP's zip stores names without the UTF-8 flag, and Go and Java
  // record an MS-DOS system, whose names unzip spells through the OEM code
  // page: only ASCII survives either.
  const std::vector<std::pair<std::string, std::string>> ascii_writers = {
      {"zip", in + "zip -q out.zip " + files},
      {"zip", in + "zip -q -fd out.zip " + files},
      {"zip", in + "zip -q -fz out.zip " + files},
      {"zip", in + "zip -q -0 -fd out.zip " + files},
      {"go", go + "deflate " + files},
      {"go", go + "store " + files},
      {"jar", in + "jar cfM out.zip " + files},
      {"jar", in + "jar cf0M out.zip " + files},
  };
  // These writers are held to one of two outcomes. For an ASCII payload they join the list above
  // and must give conformant archives; for another name they are run here and must be refused
  // because of the name.
  for (const auto& writer : ascii_writers) {
    if (ascii) {
      writers.push_back(writer);
      continue;
    }
    // What the writer makes of a non-ASCII name is refused with its reason.
    SCOPED_TRACE(writer.second);
    std::string out;
    ASSERT_EQ(run(writer.second, &out), 0) << out;
    // Only the words shared by both reasons are looked for, since zip is refused for the missing
    // UTF-8 flag and Go and Java for the system they record.
    const std::string verdict = verdict_of_file(dir / "out.zip");
    EXPECT_TRUE(verdict.find("has a name that is not ASCII") != std::string::npos) << verdict;
  }
  for (const auto& [program, command] : writers) {
    SCOPED_TRACE(command);
    if (!have(program)) {
      ADD_FAILURE() << program << " is missing (scripts/setup installs it)";
      continue;
    }
    std::string out;
    ASSERT_EQ(run(command, &out), 0) << out;
    // The verdict is checked with the data read as well, before the tools are tried. The same
    // folder serves all the writers, so the reader programs are built once per payload name.
    EXPECT_EQ(verdict_of_file(dir / "out.zip"), "conformant");
    expect_every_tool_agrees(dir, dir / "out.zip");
  }
}

TEST(HostileArchives, OrdinaryWritersStayConformantAndUnpackAlike) {
  // The second name has a space, which tests the quoting of the commands, and accented letters
  // with a euro sign. The euro sign does not exist in code page 437, so the name cannot be carried
  // by that code page.
  for (const std::string payload : {"data.bin", "d\xC3\xA9j\xC3\xA0 vu \xE2\x82\xAC.bin"}) {
    SCOPED_TRACE(payload);
    expect_ordinary_writers_conformant(payload);
  }
}

// Info-ZIP's zip writes a non-ASCII name without the UTF-8 flag, even with
// -UN=UTF8: unzip, bsdtar, 7z and Go then unpack its bytes, Python and we
// its code page 437 reading, so such a container is refused.
TEST(HostileArchives, UnflaggedNamesFromInfoZipAreRefused) {
  TempDir dir;
  const std::string payload = "d\xC3\xA9j\xC3\xA0.bin";
  write_file(dir / "tuckfold.metadata.toml", metadata_text(payload));
  write_file(dir / payload, "payload");
  // Both runs expect the same refusal, which shows that the option does not change how zip stores
  // this name.
  for (const char* options : {"", "-UN=UTF8 "}) {
    SCOPED_TRACE(options);
    std::string out;
    ASSERT_EQ(run("cd " + sh(dir.path()) + " && rm -f out.zip && zip -q " + options + "out.zip tuckfold.metadata.toml " +
                      sh(payload),
                  &out),
              0)
        << out;
    // The stored bytes C3 A9 and C3 A0 read as two characters each in code page 437, so the
    // seven-byte stem that the metadata holds as four letters is expected here as six characters.
    // The sentence must show that reading, not the name in the metadata.
    EXPECT_EQ(verdict_of_file(dir / "out.zip"),
              "not conformant: member \"" + std::string("d\xE2\x94\x9C\xE2\x8C\x90j\xE2\x94\x9C\xC3\xA1.bin") +
                  "\" has a name that is not ASCII, stored without the UTF-8 flag, so ZIP tools disagree on its "
                  "spelling; make the container with `tkfd new` or another writer that sets the flag");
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
  // The address starts out zeroed and the path is copied without a terminator, so it must be
  // strictly shorter than the array for a zero byte to remain after it. A long temporary folder
  // name would stop the test here and not overrun the array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // Binding is what creates the socket file; nothing needs to listen on it. Closing the descriptor
  // at the end leaves the file in place, so the final listing still contains "sock".
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  // A good container, needed where the odd path is the new metadata or payload and the container
  // itself must not be the cause of the refusal.
  write_file(dir / "c.tkfd", simple_container("p.bin", "payload"));

  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "pipe", "i/o error: the file is a named pipe, not a regular file"},
      {dir / "sock", "i/o error: the file is a socket, not a regular file"},
      {"/dev/null", "i/o error: the file is a character device, not a regular file"},
      {dir / "folder", "i/o error: Is a directory (os error 21)"},
  };
  // There is no time limit in the test itself: a call that waited on the pipe would show as a hang
  // and not as a failed comparison.
  for (const auto& [path, sentence] : cases) {
    SCOPED_TRACE(path);
    auto file = tkfd::File::open_read(path);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message(), sentence);

    // The path is put in each position a command takes one: as the container to check, read,
    // extract or save, and then as the new metadata or payload of a good container. The reason
    // must be the same in all of them, with "Not saved: " in front for the saves.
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
  // Shows that the refused commands left no `out` folder and no temporary files, and that the
  // pipe, the socket and the folder are still there.
  EXPECT_EQ(list_dir(dir.path()), "c.tkfd folder pipe sock");
}

TEST(HostilePaths, MetadataTextOverTheLimitIsRefusedUnread) {
  TempDir dir;
  const std::string original = simple_container("p.bin", "payload");
  write_file(dir / "c.tkfd", original);
  // The text is filled up to exactly the limit: one character for "#", one for the line break, the
  // rest x. With 200 bytes of metadata and a limit of 262144, that is 261942 times x. As a comment
  // line the filler leaves the meaning of the metadata alone.
  write_file(dir / "at-limit.toml", metadata_text("p.bin") + "#" +
                                        std::string(tkfd::kAppMetadataLimit - metadata_text("p.bin").size() - 2, 'x') +
                                        "\n");
  // One more byte is enough to cross the limit, so this file and the one before it mark the
  // boundary from both sides.
  write_file(dir / "over-limit.toml", read_file(dir / "at-limit.toml") + " ");
  // A sparse file far larger than memory would allow reading whole.
  {
    const std::string huge = dir / "huge.toml";
    write_file(huge, metadata_text("p.bin"));
    // Stretches the file to 64 GiB, and the added part reads as zeros without taking up that much
    // disk. Its size is what must lead to the refusal, before the contents are taken into memory.
    ASSERT_EQ(::truncate(huge.c_str(), 64LL << 30), 0);
  }
  // Metadata of exactly the limit is accepted. This save also has to come before the loop, because
  // it rewrites the container that the refusals are measured against.
  EXPECT_EQ(tkfd_says(dir, {"save", "c.tkfd", "--metadata", "at-limit.toml"}), std::make_pair(0, std::string("Saved.\n")));
  // Taken after the successful save, so the refused ones are compared with the container as it now
  // stands and not with `original`.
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

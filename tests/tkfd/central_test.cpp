/*
 * Checks the reading of a ZIP central directory against crafted and real archives. Crafted ones
 * come from build_zip, have fields patched in place at offsets from the end record, and go through
 * an in-memory file into scan_central_directory. scan() flattens the outcome to one line, so a
 * table can compare names and errors alike. Other tests look at the entries themselves, at name
 * matching under both encodings, and at the output of common archive programs.
 */
#include "tkfd/central.hpp"

#include <gtest/gtest.h>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;

// The descriptor passes to the returned File. The write leaves its position at the end of the
// bytes and nothing here rewinds it. A failure aborts the test program, since no test could go on
// without its input.
tkfd::File memory_file(const std::string& bytes) {
  int fd = memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  return tkfd::File::adopt(fd);
}

// The scan's outcome as one line: the names found, or the error's sentence.
std::string scan(const std::string& bytes) {
  auto file = memory_file(bytes);
  auto entries = tkfd::scan_central_directory(file);
  if (!entries) return entries.error().message();
  // An archive with no entries gives "entries:" with nothing after it, which tells it apart from
  // an error.
  std::string out = "entries:";
  for (const auto& e : *entries) out += " " + e.name;
  return out;
}

std::string two_members() {
  return build_zip({file_member("a.txt", "alpha"), file_member("b.txt", "beta")});
}

// The four 16-bit fields follow the signature at 4, 6, 8 and 10. Patching keeps the length, so
// just these fields can cause a different outcome.
std::string with_end_fields(uint16_t disk, uint16_t cd_disk, uint16_t here, uint16_t total) {
  std::string z = two_members();
  size_t e = end_record_offset(z);
  put16(z, e + 4, disk);
  put16(z, e + 6, cd_disk);
  put16(z, e + 8, here);
  put16(z, e + 10, total);
  return z;
}

struct ScanCase {
  const char* what;
  std::string bytes;
  std::string expected;
};

TEST(CentralScan, TableOfCraftedArchives) {
  const std::string valid = two_members();
  // Signature plus 18 zeros is a complete 22-byte end record that claims no entries and no
  // comment. Used as an archive comment, it is the last signature in the file and also ends the
  // file exactly.
  std::string fake_end = std::string("PK\x05\x06", 4) + std::string(18, '\0');

  // The comment puts the end record's signature where the next record should start.
  std::string fewer = build_zip({file_member("a.txt", "alpha")}, {std::string(40, 'c')});
  {  // claim three records where there is one
    size_t e = end_record_offset(fewer);
    // Both counts change together, because unequal ones are reported earlier with another message.
    // After the real record come 22 + 40 = 62 bytes, enough for the 46 fixed bytes of a further
    // record, so the scan meets a wrong signature and not the end of the file.
    put16(fewer, e + 8, 3);
    put16(fewer, e + 10, 3);
  }
  std::string zip64_markers = valid;
  // With no locator in the file the marker is taken as a plain offset, far past the end.
  put32(zip64_markers, end_record_offset(zip64_markers) + 16, 0xFFFFFFFF);
  std::string zero_count = valid;
  {
    size_t e = end_record_offset(zero_count);
    put16(zero_count, e + 8, 0);
    put16(zero_count, e + 10, 0);
    // An offset outside the file would fail if it were followed; with a count of 0 the scan must
    // succeed without doing so.
    put32(zero_count, e + 16, 0x7FFFFFF0);
  }
  std::string cut_central = valid;
  {  // the central directory starts so late that the last record runs off the end record
    size_t e = end_record_offset(cut_central);
    // Two bytes of the offset are enough, as this archive is far smaller than 64 KiB.
    uint32_t cd = static_cast<uint32_t>(static_cast<unsigned char>(cut_central[e + 16]) |
                                        static_cast<unsigned char>(cut_central[e + 17]) << 8);
    // The records are 46 + 5 = 51 bytes each, so a shift of 50 lands one byte before the second
    // record, where no signature stands.
    put32(cut_central, e + 16, cd + 50);
  }

  ZipMember unicode_path = file_member("u.txt", "x");
  // The 0x7075 block comes second, so it is found only by stepping over the first block by its
  // length.
  unicode_path.central_extra = le16(0x5455) + le16(5) + std::string(5, '\1') + le16(0x7075) + le16(1) + "\x01";
  ZipMember unicode_local = file_member("u.txt", "x");
  // The central record carries no extra field here, so the refusal depends on the local header
  // being read as well.
  unicode_local.local_extra = le16(0x7075) + le16(1) + "\x01";
  ZipMember overlong_extra = file_member("o.txt", "x");  // last block claims more than the field holds
  // The block claims 200 bytes where 2 remain. The expected result is acceptance, not an error.
  overlong_extra.central_extra = le16(0x5455) + le16(200) + "ab";

  // `valid` is 40 + 39 bytes of members, 2 * 51 of central records and 22 of end record, 203 in
  // total, so one appended byte makes the message say 203 of 204. The 21-byte input is one short
  // of the smallest end record.
  const std::vector<ScanCase> cases = {
      {"empty file", "", "not a readable ZIP archive: no end of central directory record"},
      {"21 bytes", std::string(21, 'x'), "not a readable ZIP archive: no end of central directory record"},
      {"no signature", std::string(4000, 'x'), "not a readable ZIP archive: no end of central directory record"},
      {"one byte appended", valid + "!",
       "not a readable ZIP archive: the end of central directory record does not end the file: it accounts for " +
           std::to_string(valid.size()) + " bytes of " + std::to_string(valid.size() + 1)},
      {"counts differ", with_end_fields(0, 0, 2, 3),
       "not a readable ZIP archive: the end of central directory record says 2 entries on this disk and 3 in total; "
       "a container is a single-disk archive"},
      {"counts checked before disks", with_end_fields(1, 0, 2, 3),
       "not a readable ZIP archive: the end of central directory record says 2 entries on this disk and 3 in total; "
       "a container is a single-disk archive"},
      {"this disk", with_end_fields(1, 0, 2, 2),
       "not a readable ZIP archive: the archive is split across disks; a container is a single-disk archive"},
      {"central directory disk", with_end_fields(0, 7, 2, 2),
       "not a readable ZIP archive: the archive is split across disks; a container is a single-disk archive"},
      {"signature inside the comment wins", build_zip({file_member("a.txt", "alpha")}, {fake_end}), "entries:"},
      {"fewer records than claimed", fewer,
       "not a readable ZIP archive: the central directory ends before it says it does"},
      {"zip64 markers without locator", zip64_markers, "i/o error: failed to fill whole buffer"},
      {"count zero ignores the offset", zero_count, "entries:"},
      {"central directory cut short", cut_central,
       "not a readable ZIP archive: the central directory ends before it says it does"},
      {"unicode path extra after others", build_zip({unicode_path}),
       "not a readable ZIP archive: a member carries extra field 0x7075, which replaces the name recorded for it; "
       "a container's members are named once (SPEC 2.1)"},
      {"unicode path only in the local header", build_zip({unicode_local}),
       "not a readable ZIP archive: a member carries extra field 0x7075, which replaces the name recorded for it; "
       "a container's members are named once (SPEC 2.1)"},
      {"last extra block overruns its field", build_zip({overlong_extra}), "entries: o.txt"},
      {"valid", valid, "entries: a.txt b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.bytes), c.expected) << c.what;
}

TEST(CentralScan, Zip64EndRecords) {
  const std::string z = build_zip({file_member("a.txt", "alpha"), file_member("b.txt", "beta")});
  // The end record now holds markers, so finding both names shows that count and offset came from
  // the ZIP64 record.
  EXPECT_EQ(scan(with_zip64_end(z)), "entries: a.txt b.txt");
  // A wrong ZIP64 signature leaves the marker values in place, which point
  // past the end of the file.
  EXPECT_EQ(scan(with_zip64_end(z, 0x06064B51)), "i/o error: failed to fill whole buffer");
}

TEST(CentralScan, FileCutInsideARecordIsAnUnexpectedEnd) {
  // A central directory whose name runs past the end of the file.
  std::string z = build_zip({file_member("a.txt", "alpha")});
  size_t e = end_record_offset(z);
  size_t central = z.rfind(std::string("PK\x01\x02", 4));
  // The name length is at 28 in a central record. The fixed part still reads whole and the name
  // then runs out of file, which must count as an i/o error and not as a malformed archive.
  put16(z, central + 28, 60000);  // name length far past the end
  (void)e;
  auto file = memory_file(z);
  auto r = tkfd::scan_central_directory(file);
  ASSERT_FALSE(r.ok());
  ASSERT_NE(r.error().io(), nullptr);
  EXPECT_EQ(r.error().io()->kind(), tkfd::IoKind::UnexpectedEof);
  EXPECT_EQ(r.error().message(), "i/o error: failed to fill whole buffer");
}

TEST(CentralScan, KeepsRawNamesAttributesAndTheUtf8Flag) {
  ZipMember flagged = file_member("caf\xC3\xA9", "x", 0100755);
  // Bit 11 marks the name as UTF-8. The second member leaves it clear, and its byte 0x82 must come
  // back undecoded.
  flagged.flags = 1 << 11;
  ZipMember legacy = file_member("\x82", "y");
  auto file = memory_file(build_zip({flagged, legacy}));
  auto r = tkfd::scan_central_directory(file);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].name, "caf\xC3\xA9");
  EXPECT_TRUE((*r)[0].utf8);
  EXPECT_EQ((*r)[0].external_attributes, 0100755u << 16);
  EXPECT_EQ((*r)[1].name, "\x82");
  EXPECT_FALSE((*r)[1].utf8);
}

TEST(CentralScan, ForgedCountReservesLittle) {
  // 65535 claimed records in a tiny file: the scan fails on the first
  // missing record, having reserved no more than the bound.
  std::string z = build_zip({file_member("a.txt", "alpha")}, {std::string(40, 'c')});
  size_t e = end_record_offset(z);
  // 0xFFFE is the largest count below the ZIP64 marker 0xFFFF, so it is taken at face value.
  put16(z, e + 8, 0xFFFE);
  put16(z, e + 10, 0xFFFE);
  EXPECT_EQ(scan(z), "not a readable ZIP archive: the central directory ends before it says it does");
}

TEST(NameMatches, Utf8FlagAndCodePage437) {
  struct Case {
    std::string stored;
    bool utf8;
    std::string wanted;
    bool expected;
  };
  // The flag picks the decoding and there is no fallback: 0x82 matches é when unflagged, but
  // flagged it is invalid UTF-8 and matches nothing here. Case, length and leading spaces count.
  const std::vector<Case> cases = {
      {"\x82", false, "\xC3\xA9", true},            // é in code page 437
      {"\x82", true, "\xC3\xA9", false},            // flagged but not UTF-8
      {"\xC3\xA9", true, "\xC3\xA9", true},
      {"\xC3\xA9", false, "\xC3\xA9", false},       // two cp437 characters
      {"\x80\xFF", false, "\xC3\x87\xC2\xA0", true},  // Ç and no-break space
      {"Tuckfold.metadata.toml", false, "tuckfold.metadata.toml", false},
      {"tuckfold.metadata.toml", false, "tuckfold.metadata.toml", true},
      {"tuckfold.metadata.toml", true, "tuckfold.metadata.toml", true},
      {"a", false, "ab", false},
      {"ab", false, "a", false},
      {"", false, "", true},
      {" a", false, "a", false},
  };
  for (const auto& c : cases) {
    tkfd::CentralEntry e{c.stored, 0, c.utf8};
    EXPECT_EQ(tkfd::name_matches(e, c.wanted), c.expected) << c.stored << " utf8=" << c.utf8;
  }
}

TEST(CentralScan, ArchivesMadeByRealTools) {
  TempDir dir;
  write_file(dir / "tuckfold.metadata.toml", metadata_text("data.bin"));
  write_file(dir / "data.bin", std::string(100000, 'z'));
  struct Tool {
    const char* program;
    std::string command;
  };
  const std::string in = "cd " + sh(dir.path()) + " && ";
  const std::vector<Tool> tools = {
      {"zip", in + "zip -q out.zip tuckfold.metadata.toml data.bin"},
      {"7z", in + "7z a -tzip -bso0 -bsp0 out.zip tuckfold.metadata.toml data.bin"},
      {"bsdtar", in + "bsdtar --format zip -cf out.zip tuckfold.metadata.toml data.bin"},
      {"python3", in + "python3 -c \"import zipfile\nwith zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                       "  z.write('tuckfold.metadata.toml')\n  with z.open('data.bin','w',force_zip64=True) as f: "
                       "f.write(open('data.bin','rb').read())\n  z.comment=b'PK-ish comment'\""},
  };
  // A missing program fails the test but lets the others run. The old out.zip is removed before
  // each command, because zip and 7z would add to an existing archive.
  for (const auto& t : tools) {
    if (!have(t.program)) {
      ADD_FAILURE() << t.program << " is missing (scripts/setup installs it)";
      continue;
    }
    ::unlink((dir / "out.zip").c_str());
    std::string out;
    ASSERT_EQ(run(t.command, &out), 0) << out;
    auto file = tkfd::File::open_read(dir / "out.zip");
    ASSERT_TRUE(file.ok());
    auto r = tkfd::scan_central_directory(*file);
    ASSERT_TRUE(r.ok()) << t.program << ": " << r.error().message();
    ASSERT_EQ(r->size(), 2u) << t.program;
    std::set<std::string> names{(*r)[0].name, (*r)[1].name};  // 7z orders members its own way
    EXPECT_EQ(names, (std::set<std::string>{"tuckfold.metadata.toml", "data.bin"})) << t.program;
  }
}

}  // namespace

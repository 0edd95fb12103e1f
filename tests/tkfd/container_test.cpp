/*
 * Checks the container rules on top of the ZIP reader: which archives conform, what the verdict
 * says, and how the payload is reached. Most tests build an archive in memory, write it to a
 * scratch folder and either compare the verdict text or open the container and query it. A verdict
 * and a payload limitation are separate results, so an archive can conform while its payload
 * cannot be read. Later tests cover file ownership, archives from real programs, the command line
 * program's output and exit status, and the full data check with its cancel.
 */
#include "tkfd/container.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;

const std::string kMeta = "tuckfold.metadata.toml";

// The verdict text of `bytes` as `tkfd check` shows it.
std::string verdict_text(const TempDir& dir, const std::string& bytes) {
  // The same path is rewritten for each case, so one folder serves a whole table as long as the
  // cases run one after another.
  const std::string path = dir / "c.tkfd";
  write_file(path, bytes);
  auto file = tkfd::File::open_read(path);
  if (!file) return file.error().message();
  // The file is moved into the check. A verdict is one kind of outcome and an error another, such
  // as a wrong metadata checksum; both end up as text so that a table can hold either.
  auto v = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
  return v ? v->text() : v.error().message();
}

// Reuses one path per folder, so the tests let a container go out of scope before they open the
// next one.
tkfd::Result<tkfd::Container> open_bytes(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir / "o.tkfd";
  write_file(path, bytes);
  auto file = tkfd::File::open_read(path);
  if (!file) return std::move(file).error();
  return tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
}

ZipMember meta(const std::string& text) { return file_member(kMeta, text); }

// Puts the metadata first, so it has index 0 and the first of `others` has index 1. The list is
// taken by value, which leaves the caller's members untouched.
std::string container_with(const std::string& metadata, std::vector<ZipMember> others) {
  others.insert(others.begin(), meta(metadata));
  return build_zip(others);
}

struct Case {
  const char* what;
  std::string bytes;
  std::string text;
};

// The members below are variations on a valid pair, mostly with one property changed, so a verdict
// can be traced to that property.
TEST(Conformance, CraftedContainers) {
  TempDir dir;
  const std::string ok_meta = metadata_text("p.bin");
  const ZipMember payload = file_member("p.bin", "data");

  ZipMember meta_flagged = meta(ok_meta);
  // The name is plain ASCII and reads the same with or without the UTF-8 flag, so this member must
  // count as a second metadata member.
  meta_flagged.flags = 1 << 11;
  ZipMember dos_dir = file_member("p.bin", "");
  dos_dir.host = 0;
  // There is no UNIX mode in the upper half, so the directory bit 0x10 in the low byte has to
  // decide.
  dos_dir.external = 0x10;
  ZipMember dos_readonly = file_member("p.bin", "x");
  dos_readonly.host = 0;
  dos_readonly.external = 0x01;
  ZipMember socket = file_member("p.bin", "", 0140755);
  ZipMember symlink = file_member("p.bin", "target", 0120777);
  ZipMember lzma_meta = meta(ok_meta);
  // build_zip compresses method 8 alone, so the text is stored plainly under the number 14. The
  // verdict comes from the method number, before any decoding.
  lzma_meta.method = 14;
  ZipMember bzip_payload = file_member("p.bin", "BZh", 0100644);
  bzip_payload.method = 12;
  ZipMember encrypted_meta = meta(ok_meta);
  // Bit 0 says encrypted while the bytes stay readable, so the flag by itself must stop the read.
  encrypted_meta.flags = 1;
  ZipMember encrypted_payload = payload;
  encrypted_payload.flags = 1;
  ZipMember long_meta = meta(ok_meta + "# " + std::string(300000, 'x') + "\n");
  // The declared 100 bytes pass a check of the header, so the limit has to hold while reading too:
  // the real text is over 300000 bytes against a limit of 262144.
  long_meta.declared_size = 100;
  ZipMember bad_crc_meta = meta(ok_meta);
  bad_crc_meta.crc = 0x12345678;
  ZipMember bad_crc_payload = payload;
  bad_crc_payload.crc = 0x12345678;

  // Pads with a TOML comment to exactly `total` bytes: the text so far, total - size - 1 letters
  // and a newline. `total` must be larger than the unpadded text, or the subtraction wraps. Used
  // with 262144 and 262145 to pin both sides of the limit.
  auto sized_meta = [&](size_t total) {
    std::string text = ok_meta + "#";
    text += std::string(total - text.size() - 1, 'x') + "\n";
    return text;
  };

  // The payload's local header would start 10 bytes before the end of the file.
  std::string cut_local = container_with(ok_meta, {payload});
  // The last central record is the payload's, and its local header offset is at 42. Ten bytes are
  // left there, less than the 30 fixed bytes of a local header.
  put32(cut_local, cut_local.rfind(std::string("PK\x01\x02", 4)) + 42, static_cast<uint32_t>(cut_local.size() - 10));

  // Some cases break two rules to fix the order of the checks: with neither version nor payload,
  // the version is reported. An unknown version still needs payload.file, but whether that member
  // exists is not looked at. Payload cases with encryption, bzip2 or a wrong checksum conform,
  // because the verdict does not depend on reading the payload's data. In the names, "a\\tb"
  // reaches TOML as a backslash and a t, which TOML turns into a tab.
  const std::vector<Case> cases = {
      {"simple", simple_container(), "conformant"},
      {"empty file", "", "not conformant: not a readable ZIP archive: no end of central directory record"},
      {"no metadata", build_zip({payload}), "not conformant: no member named \"tuckfold.metadata.toml\" (SPEC 2.1)"},
      {"case differs", build_zip({file_member("Tuckfold.metadata.toml", ok_meta), payload}),
       "not conformant: no member named \"tuckfold.metadata.toml\" (SPEC 2.1)"},
      {"two metadata members, one flagged", build_zip({meta(ok_meta), meta_flagged, payload}),
       "not conformant: 2 members are named \"tuckfold.metadata.toml\"; a container has exactly one (SPEC 2.1)"},
      {"metadata at the limit", container_with(sized_meta(262144), {payload}), "conformant"},
      {"metadata over the limit", container_with(sized_meta(262145), {payload}),
       "conformance cannot be established: the metadata member declares 262145 bytes, over this reader's limit of "
       "262144 (SPEC 6)"},
      {"metadata longer than declared", build_zip({long_meta, payload}),
       "conformance cannot be established: the metadata member declares 100 bytes and read past this reader's "
       "limit of 262144 (SPEC 6)"},
      {"metadata encrypted", build_zip({encrypted_meta, payload}),
       "conformance cannot be established: the member is encrypted (SPEC 2.5)"},
      {"metadata compressed with LZMA", build_zip({lzma_meta, payload}),
       "conformance cannot be established: compression method 14 is not compiled into this build (SPEC 2.5)"},
      {"payload encrypted", build_zip({meta(ok_meta), encrypted_payload}), "conformant"},
      {"payload compressed with bzip2", build_zip({meta(ok_meta), bzip_payload}), "conformant"},
      {"metadata not UTF-8", container_with("\xFF\xFE", {payload}),
       "not conformant: \"tuckfold.metadata.toml\" is not UTF-8 (SPEC 2.2)"},
      {"version is a float", container_with("tuckfold_version = 1.0\n[payload]\nfile = \"p.bin\"\n", {payload}),
       "not conformant: the metadata's `tuckfold_version` is not a string (SPEC 2.2)"},
      {"no version and no payload", container_with("title = \"x\"\n", {payload}),
       "not conformant: the metadata has no `tuckfold_version` key (SPEC 2.2)"},
      {"payload is a string", container_with("tuckfold_version = \"1.0\"\npayload = \"p.bin\"\n", {payload}),
       "not conformant: the metadata has no `payload.file` key (SPEC 2.2)"},
      {"payload.file is a number", container_with("tuckfold_version = \"1.0\"\npayload = { file = 3 }\n", {payload}),
       "not conformant: the metadata's `payload.file` is not a string (SPEC 2.2)"},
      {"inline payload table", container_with("tuckfold_version = \"1.0\"\npayload = { file = \"p.bin\" }\n", {payload}),
       "conformant"},
      {"other version", container_with(metadata_text("p.bin", "1.1"), {payload}),
       "declares tuckfold_version \"1.1\", which this build does not implement, so it says nothing about conformance"},
      {"other version, payload missing", container_with(metadata_text("gone.bin", "2.0"), {payload}),
       "declares tuckfold_version \"2.0\", which this build does not implement, so it says nothing about conformance"},
      {"other version without payload.file", container_with("tuckfold_version = \"2.0\"\n", {payload}),
       "not conformant: the metadata has no `payload.file` key (SPEC 2.2)"},
      {"payload names a folder", container_with(metadata_text("docs/"), {file_member("docs/", "", 040755)}),
       "not conformant: payload.file contains '/', so it is a path rather than a filename (SPEC 2.3)"},
      {"payload name with a tab", container_with(metadata_text("a\\tb"), {payload}),
       "not conformant: payload.file contains U+0009, a control character (SPEC 2.3)"},
      {"payload name with a backslash", container_with(metadata_text("a\\\\b"), {payload}),
       "not conformant: payload.file contains '\\\\', so it is a path rather than a filename (SPEC 2.3)"},
      {"payload missing", container_with(metadata_text("gone.bin"), {payload}),
       "not conformant: payload.file names \"gone.bin\", which the archive does not contain (SPEC 2.1)"},
      {"payload twice", container_with(ok_meta, {payload, payload}),
       "not conformant: 2 members are named \"p.bin\"; a container has exactly one payload (SPEC 2.1)"},
      {"payload is a symbolic link", container_with(ok_meta, {symlink}),
       "not conformant: the payload member \"p.bin\" is a symbolic link entry rather than a regular file entry "
       "(SPEC 2.3)"},
      {"payload is a socket", container_with(ok_meta, {socket}),
       "not conformant: the payload member \"p.bin\" is an entry of type 0o14 rather than a regular file entry "
       "(SPEC 2.3)"},
      {"MS-DOS directory attribute", container_with(ok_meta, {dos_dir}),
       "not conformant: the payload member \"p.bin\" is a directory entry rather than a regular file entry (SPEC 2.3)"},
      {"MS-DOS read-only attribute", container_with(ok_meta, {dos_readonly}), "conformant"},
      {"metadata checksum wrong", build_zip({bad_crc_meta, payload}),
       "i/o error: the member's checksum does not match its content"},
      {"payload checksum wrong", build_zip({meta(ok_meta), bad_crc_payload}), "conformant"},
      {"local header cut short", cut_local,
       "not conformant: not a readable ZIP archive: a member's data lies outside the archive"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict_text(dir, c.bytes), c.text) << c.what;
}

TEST(Conformance, NotTomlShowsTheParserFrame) {
  TempDir dir;
  std::string text = verdict_text(dir, container_with("tuckfold_version = \n", {}));
  // Only the start is compared, which leaves the rest of the parser's frame free to vary. The line
  // before its missing value is 19 characters long, hence column 20.
  EXPECT_EQ(text.rfind("not conformant: \"tuckfold.metadata.toml\" is not a valid TOML document (SPEC 2.2): "
                       "TOML parse error at line 1, column 20\n",
                       0),
            0u)
      << text;
}

TEST(EntryKind, FromAttributesAndHost) {
  struct Case {
    uint32_t attributes;
    uint8_t host;
    tkfd::EntryKind kind;
  };
  using K = tkfd::EntryKind;
  // The upper 16 bits are a UNIX mode, whose type is the mode shifted right by 12: 0140755 gives
  // 014. A nonzero mode decides whatever the host is. Without one, 0x10 means a directory just for
  // the hosts that use MS-DOS attributes, so host 0 gives a directory and host 3 a regular file.
  const std::vector<Case> cases = {
      {0, 3, {K::RegularFile}},
      {0, 0, {K::RegularFile}},
      {0100644u << 16, 0, {K::RegularFile}},  // a mode wins whatever the host
      {040755u << 16, 3, {K::Directory}},
      {0120777u << 16, 11, {K::Symlink}},
      {0140755u << 16, 3, {K::Other, 014}},
      {010644u << 16, 3, {K::Other, 01}},     // a fifo
      {0000644u << 16, 3, {K::RegularFile}},  // type 0
      {0x10, 0, {K::Directory}},
      {0x11, 0, {K::Directory}},
      {0x01, 0, {K::RegularFile}},
      {0x20, 0, {K::RegularFile}},
      {0x10, 3, {K::RegularFile}},            // UNIX without a mode: mode 0
      // The hosts whose attributes 7-Zip and Go read as MS-DOS ones.
      {0x10, 6, {K::Directory}},
      {0x10, 10, {K::Directory}},
      {0x10, 11, {K::Directory}},
      {0x10, 14, {K::Directory}},
      {0x20, 14, {K::RegularFile}},
      {0x10, 19, {K::RegularFile}},           // other hosts: a regular file
      {0x10, 7, {K::RegularFile}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tkfd::entry_kind(c.attributes, c.host), c.kind) << std::oct << c.attributes << " host " << int(c.host);
  }
}

TEST(Container, PayloadQueries) {
  TempDir dir;
  {
    // Mode 0100755 makes the payload executable; the 0100644 that simple_container uses, tested
    // below, does not.
    auto c = open_bytes(dir, container_with(metadata_text("run.sh"), {file_member("run.sh", "#!/bin/sh\n", 0100755)}));
    ASSERT_TRUE(c.ok()) << c.error().message();
    EXPECT_TRUE(c->payload_is_executable());
    EXPECT_FALSE(c->payload_limitation().has_value());
    EXPECT_EQ(c->payload_index(), std::optional<size_t>(1));
    EXPECT_EQ(c->metadata_index(), 0u);
    EXPECT_EQ(c->members()[1].size, 10u);
    auto stream = c->open_payload();
    ASSERT_TRUE(stream.ok());
    char buf[64];
    // One read is expected to deliver the whole 10-byte script.
    auto n = stream->read(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(buf, *n), "#!/bin/sh\n");
  }
  {
    auto c = open_bytes(dir, simple_container("p.bin", "x"));
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(c->payload_is_executable());
  }
  {  // encryption is reported before the method
    ZipMember both = file_member("p.bin", "x");
    // Both obstacles are set at once. Opening the container still succeeds, and the limitation
    // shows up in the query and again as the error of open_payload.
    both.flags = 1;
    both.method = 12;
    auto c = open_bytes(dir, container_with(metadata_text("p.bin"), {both}));
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->payload_limitation().has_value());
    EXPECT_EQ(tkfd::message(*c->payload_limitation()), "the member is encrypted (SPEC 2.5)");
    EXPECT_EQ(c->open_payload().error().message(), "the member is encrypted (SPEC 2.5)");
  }
  {
    // A version this build does not implement still opens, but no payload is resolved for it even
    // though p.bin is in the archive.
    auto c = open_bytes(dir, container_with(metadata_text("p.bin", "2.0"), {file_member("p.bin", "x")}));
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(c->payload_index().has_value());
    EXPECT_EQ(c->open_payload().error().message(), "tuckfold_version \"2.0\" is not one this build implements (SPEC 3)");
  }
  {  // a wrong checksum surfaces at the end of the stream
    ZipMember bad = file_member("p.bin", std::string(1000, 'a'));
    bad.crc = 1;
    auto c = open_bytes(dir, container_with(metadata_text("p.bin"), {bad}));
    ASSERT_TRUE(c.ok());
    auto stream = c->open_payload();
    ASSERT_TRUE(stream.ok());
    char buf[4096];
    // The value only lets `n` outlive the loop; the first read replaces it.
    tkfd::Result<size_t> n = size_t{0};
    // The checksum can be judged only after the last byte, so reading goes on until a read returns
    // 0 or fails. Stopping after the first block of data could miss the error.
    do n = stream->read(buf, sizeof buf);
    while (n.ok() && *n > 0);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().message(), "i/o error: the member's checksum does not match its content");
  }
}

TEST(Container, LentFileStaysOpenAndHandedFileCloses) {
  TempDir dir;
  write_file(dir / "c.tkfd", simple_container());
  int fd = ::open((dir / "c.tkfd").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    // The scope ends the verdict and whatever it holds before the descriptor is tested.
    auto v = tkfd::check_conformance(tkfd::File::lend(fd), tkfd::kAppMetadataLimit);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->is_conformant());
  }
  // F_GETFD returns the descriptor flags. The file was opened without O_CLOEXEC, so 0 means that
  // it is open and its flags are unchanged.
  EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "a lent file must stay open";
  {
    auto v = tkfd::check_conformance(tkfd::File::adopt(fd), tkfd::kAppMetadataLimit);
    ASSERT_TRUE(v.ok());
  }
  // Tested before anything else is opened, because the system would hand the freed number out
  // again and make it look open.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "a handed-over file must be closed";
}

TEST(ReadMetadata, WorksWhereLaterRulesFail) {
  TempDir dir;
  // The payload it names is not in the archive, so a conformance check would refuse this file.
  // Comments and the two spaces before the last one are there to show that rendering gives the
  // text back unchanged.
  const std::string text = "# note\ntuckfold_version = \"1.0\"\n[payload]\nfile = \"gone.bin\"  # kept\n";
  write_file(dir / "c.tkfd", container_with(text, {}));
  auto file = tkfd::File::open_read(dir / "c.tkfd");
  ASSERT_TRUE(file.ok());
  auto doc = tkfd::read_metadata(std::move(*file), tkfd::kAppMetadataLimit);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ(tkfd::render_metadata(*doc), text);
}

TEST(Conformance, ArchivesMadeByRealTools) {
  TempDir dir;
  write_file(dir / "tuckfold.metadata.toml", metadata_text("data.bin"));
  write_file(dir / "data.bin", std::string(200000, 'q'));
  write_file(dir / "other.txt", "x");
  ::symlink("data.bin", (dir / "link").c_str());
  // Removing out.zip first matters because zip and 7z add to an existing archive. Within one
  // command that same behaviour is used on purpose, to give two members different encryption or
  // methods.
  const std::string in = "cd " + sh(dir.path()) + " && rm -f out.zip && ";
  struct Tool {
    std::string command;
    std::string verdict;
    std::string payload_limitation;
  };
  // Encrypting the payload alone leaves the container conformant with a limitation, while
  // encrypting the metadata leaves the verdict open. For the link case, a second metadata file is
  // written in folder m so that its member name stays the same, and -y stores the link itself
  // instead of its target.
  const std::vector<Tool> tools = {
      {in + "zip -q out.zip tuckfold.metadata.toml data.bin", "conformant", ""},
      {in + "zip -q out.zip tuckfold.metadata.toml && zip -q -P secret out.zip data.bin", "conformant",
       "the member is encrypted (SPEC 2.5)"},
      {in + "zip -q -P secret out.zip tuckfold.metadata.toml data.bin",
       "conformance cannot be established: the member is encrypted (SPEC 2.5)", ""},
      {in + "7z a -tzip -bso0 -bsp0 out.zip tuckfold.metadata.toml data.bin", "conformant", ""},
      {in + "7z a -tzip -mm=BZip2 -bso0 -bsp0 out.zip data.bin && 7z a -tzip -mm=Copy -bso0 -bsp0 out.zip "
            "tuckfold.metadata.toml",
       "conformant", "compression method 12 is not compiled into this build (SPEC 2.5)"},
      {in + "bsdtar --format zip -cf out.zip tuckfold.metadata.toml data.bin", "conformant", ""},
      {in + "python3 -c \"import zipfile\nwith zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
            "  z.write('tuckfold.metadata.toml')\n  with z.open('data.bin','w',force_zip64=True) as f: "
            "f.write(open('data.bin','rb').read())\"",
       "conformant", ""},
      {in + "printf 'tuckfold_version = \"1.0\"\\n[payload]\\nfile = \"link\"\\n' > m/tuckfold.metadata.toml; "
            "cd m && zip -q ../out.zip tuckfold.metadata.toml && cd .. && zip -q -y out.zip link",
       "not conformant: the payload member \"link\" is a symbolic link entry rather than a regular file entry "
       "(SPEC 2.3)",
       ""},
      {in + "zip -q out.zip tuckfold.metadata.toml data.bin other.txt", "conformant", ""},
  };
  ::mkdir((dir / "m").c_str(), 0755);
  // Folder m is created before this loop because the link command redirects into it.
  for (const auto& t : tools) {
    std::string out;
    ASSERT_EQ(run(t.command, &out), 0) << t.command << "\n" << out;
    EXPECT_EQ(verdict_text(dir, read_file(dir / "out.zip")), t.verdict) << t.command;
    // A limitation is a property of an opened container, so it is compared just for the conformant
    // rows; the others leave that column empty.
    if (t.verdict == "conformant") {
      auto c = open_bytes(dir, read_file(dir / "out.zip"));
      ASSERT_TRUE(c.ok());
      auto l = c->payload_limitation();
      EXPECT_EQ(l ? tkfd::message(*l) : "", t.payload_limitation) << t.command;
    }
  }
}

}  // namespace

namespace {

TEST(TkfdCheck, OneLinePerFileAndExitStatus) {
  TempDir dir;
  write_file(dir / "good.tkfd", simple_container());
  write_file(dir / "empty.tkfd", "");
  write_file(dir / "meta.tkfd", container_with("tuckfold_version = \"1.0\"\n[payload]\nfile = \"x\"  # gone\n", {}));
  // The path of the built program comes in as a macro and is quoted, since it goes through a
  // shell.
  const std::string tkfd = sh(TKFD_CLI_PATH);
  struct Case {
    std::string args;
    int status;
    std::string output;
  };
  // One file prints the bare verdict; with two, each line starts with the path. A single bad file
  // makes the status 1 even when another conforms. The metadata command prints the text although
  // the payload is absent.
  const std::vector<Case> cases = {
      {" check " + sh(dir / "good.tkfd"), 0, "conformant\n"},
      {" check " + sh(dir / "empty.tkfd"), 1,
       "not conformant: not a readable ZIP archive: no end of central directory record\n"},
      {" check " + sh(dir / "missing.tkfd"), 1, "i/o error: No such file or directory (os error 2)\n"},
      {" check " + sh(dir / "good.tkfd") + " " + sh(dir / "good.tkfd"), 0,
       dir / "good.tkfd" + ": conformant\n" + dir / "good.tkfd" + ": conformant\n"},
      {" check " + sh(dir / "good.tkfd") + " " + sh(dir / "empty.tkfd"), 1,
       dir / "good.tkfd" + ": conformant\n" + dir / "empty.tkfd" +
           ": not conformant: not a readable ZIP archive: no end of central directory record\n"},
      {" metadata " + sh(dir / "meta.tkfd"), 0, "tuckfold_version = \"1.0\"\n[payload]\nfile = \"x\"  # gone\n"},
      {" check 2>/dev/null", 2, ""},
      {" frobnicate 2>/dev/null", 2, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run(tkfd + c.args, &out), c.status) << c.args;
    // Status 2 is the misuse case. Its message goes to /dev/null in the command itself, so there
    // is no output to compare.
    if (c.status != 2) {
      EXPECT_EQ(out, c.output) << c.args;
    }
  }
}

}  // namespace

namespace {

// The data check counts every stored byte it reads, and a cancel stops it
// before it reads any more.
TEST(DataCheck, CountsItsBytesAndStopsWhenCancelled) {
  TempDir dir;
  const std::string path = dir / "c.tkfd";
  write_file(path, build_zip({file_member("tuckfold.metadata.toml", metadata_text("zeros.bin")),
                              deflated_zeros_member("zeros.bin", 3u << 20)}));
  // The file is moved into the container, so both rounds open it afresh and start with a new
  // control.
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "run through");
    auto file = tkfd::File::open_read(path);
    ASSERT_TRUE(file.ok());
    auto c = tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
    ASSERT_TRUE(c.ok()) << c.error().message();
    tkfd::DataCheckControl control;
    // Set before the check starts, so the cancelled round must report Interrupted with a count of
    // exactly 0.
    control.cancel_requested = cancel;
    auto checked = c->check_data(&control);
    if (cancel) {
      ASSERT_FALSE(checked.ok());
      ASSERT_NE(checked.error().io(), nullptr);
      EXPECT_EQ(checked.error().io()->kind(), tkfd::IoKind::Interrupted);
      EXPECT_EQ(control.bytes_checked, 0u);
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error().message();
      // The expected total is asked from the container and counts stored bytes, so the 3 MiB of
      // zeros weigh only their compressed size.
      EXPECT_EQ(control.bytes_checked, c->data_check_bytes());
      // More than the metadata's length, which shows that the payload's bytes are part of the
      // total.
      EXPECT_GT(c->data_check_bytes(), metadata_text("zeros.bin").size());
    }
  }
}

}  // namespace

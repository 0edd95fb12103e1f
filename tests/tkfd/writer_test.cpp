#include "tkfd/writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.hpp"
#include "tkfd/container.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;
namespace mc = tkfd::metadata_change;

// One line per member as Python's zipfile sees it, with a digest of the
// member's raw (compressed) bytes, so tests can compare members exactly.
const char* kInspect = R"PY(
import hashlib, struct, sys, zipfile
path = sys.argv[1]
data = open(path, 'rb').read()
z = zipfile.ZipFile(path)
print('comment=%r' % z.comment)
for i in z.infolist():
    o = i.header_offset
    n, e = struct.unpack('<HH', data[o + 26:o + 30])
    start = o + 30 + n + e
    raw = hashlib.sha256(data[start:start + i.compress_size]).hexdigest()[:16]
    print('%r flags=%d method=%d crc=%08x csize=%d size=%d time=%s host=%d attr=%o extra=%s raw=%s' % (
        i.orig_filename, i.flag_bits & ~0x8, i.compress_type, i.CRC, i.compress_size, i.file_size,
        '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, i.create_system, i.external_attr >> 16, i.extra.hex(), raw))
)PY";

std::string inspect(const std::string& path) {
  std::string out;
  EXPECT_EQ(run("python3 -c " + sh(kInspect) + " " + sh(path), &out), 0) << out;
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

// Every real reader must accept what we wrote.
void expect_real_readers_accept(const std::string& path, const std::string& password = "") {
  std::string out;
  const std::string p = password.empty() ? "" : " -P " + sh(password);
  EXPECT_EQ(run("unzip -tq" + p + " " + sh(path), &out), 0) << out;
  EXPECT_EQ(run("7z t -bso0 -bsp0" + (password.empty() ? std::string() : " -p" + sh(password)) + " " + sh(path), &out),
            0)
      << out;
  EXPECT_EQ(run("bsdtar -tf " + sh(path) + " >/dev/null", &out), 0) << out;
  if (password.empty()) {
    EXPECT_EQ(run("python3 -c \"import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" " +
                      sh(path),
                  &out),
              0)
        << out;
  }
}

// Runs write_container from `source` into `out`; returns the error text or "".
std::string write(const std::string& source, const std::string& out, const tkfd::MetadataChange& change,
                  std::optional<std::string> replacement_path = std::nullopt) {
  auto src = tkfd::File::open_read(source);
  if (!src) return src.error().message();
  int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto output = tkfd::File::adopt(fd);
  std::optional<tkfd::PayloadReplacement> replacement;
  if (replacement_path) {
    auto r = tkfd::replacement_from_path(*replacement_path);
    if (!r) return r.error().message();
    replacement = std::move(*r);
  }
  auto r = tkfd::write_container(*src, change, std::move(replacement), output);
  return r ? "" : r.error().message();
}

std::string verdict(const std::string& path) {
  auto f = tkfd::File::open_read(path);
  auto v = tkfd::check_conformance(std::move(*f), tkfd::kAppMetadataLimit);
  return v ? v->text() : v.error().message();
}

// A container made by zip with an extra member, a comment, a data
// descriptor and an encrypted member, so that copying has something to keep.
std::string tool_made_container(const TempDir& dir) {
  write_file(dir / "tuckfold.metadata.toml",
             "# made by zip\ntuckfold_version = \"1.0\"\n\n[payload]\nfile = \"data.bin\"  # the payload\n");
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i) + "\n";
  write_file(dir / "data.bin", data);
  write_file(dir / "notes.txt", "extra member\n");
  std::string out;
  EXPECT_EQ(run("cd " + sh(dir.path()) +
                    " && zip -q -X src.tkfd tuckfold.metadata.toml data.bin && zip -q -P secret src.tkfd notes.txt"
                    " && printf 'stream' | zip -q src.tkfd - && echo 'the comment' | zip -q -z src.tkfd",
                &out),
            0)
      << out;
  return dir / "src.tkfd";
}

TEST(WriteContainer, UnchangedIsARawCopyWithoutComment) {
  TempDir dir;
  const std::string src = tool_made_container(dir);
  const std::string before = read_file(src);
  ASSERT_EQ(write(src, dir / "out.tkfd", mc::Unchanged{}), "");
  EXPECT_EQ(read_file(src), before) << "the source must never change";

  auto in = lines(inspect(src)), out = lines(inspect(dir / "out.tkfd"));
  ASSERT_EQ(in.size(), 5u);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(in[0], "comment=b'the comment'");
  EXPECT_EQ(out[0], "comment=b''");
  for (size_t i = 1; i < in.size(); ++i) EXPECT_EQ(out[i], in[i]);
  expect_real_readers_accept(dir / "out.tkfd", "secret");
  EXPECT_EQ(verdict(dir / "out.tkfd"), "conformant");
}

TEST(WriteContainer, NewMetadataIsStoredWithFixedSettings) {
  TempDir dir;
  const std::string src = tool_made_container(dir);
  const std::string text = "tuckfold_version = \"1.0\"\n[payload]\nfile = \"data.bin\"\ntitle = \"new\"\n";
  ASSERT_EQ(write(src, dir / "out.tkfd", mc::Text{text}), "");
  auto in = lines(inspect(src)), out = lines(inspect(dir / "out.tkfd"));
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out[1].substr(0, out[1].find(" crc=")), "'tuckfold.metadata.toml' flags=0 method=8");
  EXPECT_NE(out[1].find("time=1980-01-01 00:00:00 host=3 attr=100644 extra= raw="), std::string::npos) << out[1];
  for (size_t i = 2; i < in.size(); ++i) EXPECT_EQ(out[i], in[i]) << "members after the metadata are copied";

  auto f = tkfd::File::open_read(dir / "out.tkfd");
  auto c = tkfd::open_container(std::move(*f), tkfd::kAppMetadataLimit);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->metadata_bytes(), text);
  expect_real_readers_accept(dir / "out.tkfd", "secret");
}

TEST(WriteContainer, ReplacementUnderTheSameNameKeepsTheMetadataBytes) {
  TempDir dir;
  const std::string src = tool_made_container(dir);
  ::mkdir((dir / "new").c_str(), 0755);
  write_file(dir / "new/data.bin", std::string(100000, 'n'));
  ASSERT_EQ(write(src, dir / "out.tkfd", mc::Unchanged{}, dir / "new/data.bin"), "");
  auto in = lines(inspect(src)), out = lines(inspect(dir / "out.tkfd"));
  EXPECT_EQ(out[1], in[1]) << "the metadata member is copied byte for byte";
  EXPECT_NE(out[2], in[2]);
  EXPECT_EQ(out[2].substr(0, out[2].find(" crc=")), "'data.bin' flags=0 method=8");
  EXPECT_NE(out[2].find("size=100000 time=1980-01-01 00:00:00 host=3 attr=100644 extra= raw="), std::string::npos);
  EXPECT_EQ(out[3], in[3]);
  std::string payload;
  run("unzip -p " + sh(dir / "out.tkfd") + " data.bin", &payload);
  EXPECT_EQ(payload, std::string(100000, 'n'));
  expect_real_readers_accept(dir / "out.tkfd", "secret");
}

// A payload stored under a code page 437 name without the UTF-8 flag is
// spelled otherwise by unzip, bsdtar, 7z and Go: the source is refused, with
// its reason, before a replacement is written.
TEST(WriteContainer, ReplacementOfACodePage437NameIsRefusedWithTheSource) {
  TempDir dir;
  write_file(dir / "src.tkfd", build_zip({file_member("tuckfold.metadata.toml", metadata_text("caf\xC3\xA9")),
                                          file_member("caf\x82", "old")}));
  ::mkdir((dir / "new").c_str(), 0755);
  write_file(dir / "new/caf\xC3\xA9", "new");
  EXPECT_EQ(write(dir / "src.tkfd", dir / "out.tkfd", mc::Unchanged{}, dir / "new/caf\xC3\xA9"),
            "member \"caf\xC3\xA9\" has a name that is not ASCII, stored without the UTF-8 flag, so ZIP tools disagree "
            "on its spelling; make the container with `tkfd new` or another writer that sets the flag");
}

TEST(WriteContainer, ReplacementUnderANewNameRewritesOnlyPayloadFile) {
  TempDir dir;
  const std::string src = tool_made_container(dir);
  write_file(dir / "r\xC3\xA9sum\xC3\xA9.txt", "new payload\n");
  ASSERT_EQ(write(src, dir / "out.tkfd", mc::Unchanged{}, dir / "r\xC3\xA9sum\xC3\xA9.txt"), "");
  auto f = tkfd::File::open_read(dir / "out.tkfd");
  auto c = tkfd::open_container(std::move(*f), tkfd::kAppMetadataLimit);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->metadata_bytes(),
            "# made by zip\ntuckfold_version = \"1.0\"\n\n[payload]\nfile = \"r\xC3\xA9sum\xC3\xA9.txt\"  # the payload\n");
  EXPECT_EQ(c->payload_index(), std::optional<size_t>(1)) << "the replacement keeps the payload's place";
  auto out = lines(inspect(dir / "out.tkfd"));
  EXPECT_EQ(out[2].substr(0, out[2].find(" crc=")), "'r\xC3\xA9sum\xC3\xA9.txt' flags=2048 method=8");
  expect_real_readers_accept(dir / "out.tkfd", "secret");
}

TEST(WriteContainer, Refusals) {
  TempDir dir;
  const std::string src = tool_made_container(dir);
  write_file(dir / "notes.txt", "clash");
  ZipMember link = file_member("ln", "data.bin", 0120777);
  write_file(dir / "links.tkfd", build_zip({file_member("tuckfold.metadata.toml", metadata_text("data.bin")),
                                             file_member("data.bin", "x"), link}));
  write_file(dir / "v2.tkfd", simple_container("p.bin", "x", "2.0"));
  write_file(dir / "p.bin", "x");

  struct Case {
    const char* what;
    std::string source;
    tkfd::MetadataChange change;
    std::optional<std::string> replacement;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another member has the name", src, mc::Unchanged{}, dir / "notes.txt",
       "the container already has a member named \"notes.txt\", so writing the payload under that name would leave "
       "it with two (SPEC 2.1)"},
      {"version changed", src, mc::Text{"tuckfold_version = \"1.1\"\npayload.file = \"data.bin\"\n"}, std::nullopt,
       "the metadata sets `tuckfold_version` to \"1.1\", but this container is being written with \"1.0\" (SPEC 2.2)"},
      {"payload.file differs from the replacement", src, mc::Text{metadata_text("other.bin")}, dir / "p.bin",
       "the metadata sets `payload.file` to \"other.bin\", but this container is being written with \"p.bin\" "
       "(SPEC 2.2)"},
      {"payload.file names a link", dir / "links.tkfd", mc::Text{metadata_text("ln")}, std::nullopt,
       "the payload member \"ln\" is a symbolic link entry rather than a regular file entry (SPEC 2.3)"},
      {"payload.file names nothing", src, mc::Text{metadata_text("gone")}, std::nullopt,
       "payload.file names \"gone\", which the archive does not contain (SPEC 2.1)"},
      {"new text is not TOML", src, mc::Text{"= 1"}, std::nullopt,
       std::string("\"tuckfold.metadata.toml\" is not a valid TOML document (SPEC 2.2): ")},
      {"payload is not a table", src,
       mc::Document{std::get<tomledit::Document>(tomledit::Document::parse("tuckfold_version = \"1.0\"\npayload = 1\n"))},
       dir / "p.bin", "the metadata's `payload` is not a table (SPEC 2.2)"},
      {"source version not implemented", dir / "v2.tkfd", mc::Unchanged{}, std::nullopt,
       "tuckfold_version \"2.0\" is not one this build implements (SPEC 3)"},
      {"replacement named like the metadata", src, mc::Unchanged{}, dir / "tuckfold.metadata.toml",
       dir / "tuckfold.metadata.toml" +
           " cannot be packed under its own name: payload.file is \"tuckfold.metadata.toml\", which names the "
           "metadata member (SPEC 2.3)"},
      {"replacement unreadable", src, mc::Unchanged{}, dir / "missing.bin",
       "i/o error: No such file or directory (os error 2)"},
  };
  const std::string before = read_file(src);
  for (const auto& c : cases) {
    std::string error = write(c.source, dir / "out.tkfd", c.change, c.replacement);
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_EQ(read_file(src), before);
}

TEST(ReplacementFromPath, NamesThatCannotBePacked) {
  struct Case {
    std::string path, error;
  };
  const std::vector<Case> cases = {
      {"", " cannot be packed under its own name: payload.file is empty (SPEC 2.3)"},
      {"/", "/ cannot be packed under its own name: payload.file is empty (SPEC 2.3)"},
      {"a/..", "a/.. cannot be packed under its own name: payload.file is empty (SPEC 2.3)"},
      {"/tmp/\xFF.bin",
       "/tmp/\xEF\xBF\xBD.bin cannot be packed under its own name: the name is not UTF-8, and payload.file is a TOML "
       "string (SPEC 2.2)"},
      {"/tmp/a:b", "/tmp/a:b cannot be packed under its own name: payload.file contains ':', which is read as rooting a "
                   "path on some platforms (SPEC 2.3)"},
      // The path is shown escaped, as names are: a control character cannot reach the terminal.
      {"/tmp/x\ty", "/tmp/x\\u{0009}y cannot be packed under its own name: payload.file contains U+0009, a control "
                    "character (SPEC 2.3)"},
  };
  for (const auto& c : cases) {
    auto r = tkfd::replacement_from_path(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

}  // namespace

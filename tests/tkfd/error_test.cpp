/*
 * Pins, word for word, the text that container errors, payload-name errors and verdicts produce,
 * and the quoting of names inside that text. The three text tests with tables or verdicts build a
 * value directly and compare its whole rendering, so no archive or file is touched. Rewording a
 * sentence means changing its expected text here, sometimes in two tests, because verdicts and
 * some errors embed another error's sentence. The last test covers what the text can't show: the
 * kind and code an I/O error carries.
 */
#include <gtest/gtest.h>

#include "tkfd/display_text.hpp"
#include "tkfd/error.hpp"
#include "tkfd/verdict.hpp"

namespace {

using namespace tkfd;

TEST(QuotedForm, EscapesExactlyWhatIsNotPrintable) {
  struct Case {
    // Holds std::string rather than a C string so that a row can contain a NUL; that row passes
    // the length 3, without which the input would end after "a".
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"tuckfold.metadata.toml", "\"tuckfold.metadata.toml\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"it's", "\"it's\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x1b", "\"\\u{1b}\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\xC2\x85", "\"\\u{85}\""},              // C1 control
      {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},
      {"e\xCC\x81", "\"e\\u{301}\""},           // combining mark (Mn)
      {"\xE2\x80\xAE", "\"\\u{202e}\""},        // bidi override (Cf)
      {"\xC2\xA0", "\"\\u{a0}\""},              // no-break space (Zs)
      {"\xE2\x80\xA8", "\"\\u{2028}\""},        // line separator (Zl)
      {"\xEE\x80\x80", "\"\\u{e000}\""},        // private use (Co)
      {"\xF0\x9F\x97\x91", "\"\xF0\x9F\x97\x91\""},  // emoji stays
      {"\xF4\x8F\xBF\xBF", "\"\\u{10ffff}\""},  // unassigned (Cn)
  };
  // The input is streamed so that a failure also shows the raw string behind the mismatch.
  for (const auto& c : cases) EXPECT_EQ(tkfd::quoted(c.in), c.out) << c.in;
}

TEST(ErrorText, EverySentence) {
  using namespace nonconformity;
  using namespace limitation;
  struct Case {
    // Rows give an I/O error, a nonconformity or a limitation directly, so each of these must stay
    // usable here without naming ContainerError.
    ContainerError error;
    std::string text;
  };
  // Some rows pin a conversion or a choice of wording. Entry type 12 prints in octal as 0o14 (8 +
  // 4). The byte FF in a path, which is not valid UTF-8, shows as U+FFFD, encoded EF BF BD.
  // MetadataTooLarge has two sentences: 300000 declared is over the limit of 262144, whereas 100
  // declared is under it, so the text says the read went past the limit instead.
  const std::vector<Case> cases = {
      {IoError::from_errno(ENOENT), "i/o error: No such file or directory (os error 2)"},
      {IoError::unexpected_eof(), "i/o error: failed to fill whole buffer"},
      {IoError::write_zero(), "i/o error: failed to write whole buffer"},
      {IoError::from_errno(EACCES).at_path("/x/.tmpAbc123"),
       "i/o error: Permission denied (os error 13) at path \"/x/.tmpAbc123\""},
      {NotZip{"no end of central directory record"},
       "not a readable ZIP archive: no end of central directory record"},
      {NoMetadataMember{}, "no member named \"tuckfold.metadata.toml\" (SPEC 2.1)"},
      {MetadataNotUtf8{}, "\"tuckfold.metadata.toml\" is not UTF-8 (SPEC 2.2)"},
      {MetadataNotToml{"oops\n"}, "\"tuckfold.metadata.toml\" is not a valid TOML document (SPEC 2.2): oops\n"},
      {MissingKey{"payload.file"}, "the metadata has no `payload.file` key (SPEC 2.2)"},
      {NotAString{"tuckfold_version"}, "the metadata's `tuckfold_version` is not a string (SPEC 2.2)"},
      {BadPayloadName{{PayloadNameError::Separator, U'\\'}},
       "payload.file contains '\\\\', so it is a path rather than a filename (SPEC 2.3)"},
      {PayloadMissing{"a\tb"}, "payload.file names \"a\\tb\", which the archive does not contain (SPEC 2.1)"},
      {PayloadNotRegularFile{"ln", {EntryKind::Symlink}},
       "the payload member \"ln\" is a symbolic link entry rather than a regular file entry (SPEC 2.3)"},
      {PayloadNotRegularFile{"s", {EntryKind::Other, 12}},
       "the payload member \"s\" is an entry of type 0o14 rather than a regular file entry (SPEC 2.3)"},
      {DuplicateMetadata{2}, "2 members are named \"tuckfold.metadata.toml\"; a container has exactly one (SPEC 2.1)"},
      {DuplicatePayload{"p", 3}, "3 members are named \"p\"; a container has exactly one payload (SPEC 2.1)"},
      {NameTaken{"x"},
       "the container already has a member named \"x\", so writing the payload under that name would leave it with "
       "two (SPEC 2.1)"},
      {CannotPack{"/tmp/\xFF/tuckfold.metadata.toml", {PayloadNameError::MetadataName}},
       "/tmp/\xEF\xBF\xBD/tuckfold.metadata.toml cannot be packed under its own name: payload.file is "
       "\"tuckfold.metadata.toml\", which names the metadata member (SPEC 2.3)"},
      {WrittenValueDiffers{"tuckfold_version", "1.1", "1.0"},
       "the metadata sets `tuckfold_version` to \"1.1\", but this container is being written with \"1.0\" (SPEC 2.2)"},
      {PayloadNotTable{}, "the metadata's `payload` is not a table (SPEC 2.2)"},
      {VersionNotImplemented{"2.0"}, "tuckfold_version \"2.0\" is not one this build implements (SPEC 3)"},
      {MethodNotCompiled{14}, "compression method 14 is not compiled into this build (SPEC 2.5)"},
      {Encrypted{}, "the member is encrypted (SPEC 2.5)"},
      {CannotRead{"Multi-disk zip archives not supported"},
       "this build cannot read the archive: Multi-disk zip archives not supported"},
      {MetadataTooLarge{262144, 300000},
       "the metadata member declares 300000 bytes, over this reader's limit of 262144 (SPEC 6)"},
      {MetadataTooLarge{262144, 100},
       "the metadata member declares 100 bytes and read past this reader's limit of 262144 (SPEC 6)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// These sentences also appear inside container errors: BadPayloadName shows one as it is, and
// CannotPack puts one after the path and a colon.
TEST(ErrorText, PayloadNameSentences) {
  using K = PayloadNameError;
  struct Case {
    PayloadNameError e;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{K::Empty}, "payload.file is empty (SPEC 2.3)"},
      {{K::DotName}, "payload.file is `.` or `..` (SPEC 2.3)"},
      {{K::Separator, U'/'}, "payload.file contains '/', so it is a path rather than a filename (SPEC 2.3)"},
      {{K::Colon}, "payload.file contains ':', which is read as rooting a path on some platforms (SPEC 2.3)"},
      {{K::ControlCharacter, U'\t'}, "payload.file contains U+0009, a control character (SPEC 2.3)"},
      {{K::ControlCharacter, 0x7F}, "payload.file contains U+007F, a control character (SPEC 2.3)"},
      {{K::NotUtf8}, "the name is not UTF-8, and payload.file is a TOML string (SPEC 2.2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text);
}

TEST(VerdictText, FourForms) {
  EXPECT_EQ(Verdict::conformant().text(), "conformant");
  // The verdict adds only a prefix to the error's own message, so this text must change along with
  // the NotZip row above.
  EXPECT_EQ(Verdict(verdict::NotConformant{nonconformity::NotZip{"no end of central directory record"}}).text(),
            "not conformant: not a readable ZIP archive: no end of central directory record");
  EXPECT_EQ(Verdict(verdict::CannotEstablish{limitation::Encrypted{}}).text(),
            "conformance cannot be established: the member is encrypted (SPEC 2.5)");
  // Another version is neither conformant nor nonconformant, so the text has neither prefix, and
  // the version is quoted.
  EXPECT_EQ(Verdict(verdict::OtherVersion{"1.1"}).text(),
            "declares tuckfold_version \"1.1\", which this build does not implement, so it says nothing about "
            "conformance");
}

TEST(ErrorKinds, IoErrorsKeepTheirKind) {
  EXPECT_EQ(IoError::from_errno(EEXIST).kind(), IoKind::AlreadyExists);
  EXPECT_EQ(IoError::from_errno(ENOENT).kind(), IoKind::NotFound);
  // The prefix may alter the message only; the kind has to survive it, or code that tells errors
  // apart by kind would stop recognising this one.
  EXPECT_EQ(IoError::from_errno(EEXIST).with_prefix("cannot write into /x: ").kind(), IoKind::AlreadyExists);
  EXPECT_EQ(IoError::from_errno(ENOENT).os_code(), ENOENT);
}

}  // namespace

// The toml-test corpus: every valid document decodes to its expected data and
// renders back byte for byte; every invalid one is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "support.hpp"

namespace fs = std::filesystem;
using namespace tomledit_test;

namespace {

const fs::path kCorpus = TOMLEDIT_CORPUS_DIR;

// Corpus cases that do not follow TOML 1.0.0; each is checked the other way
// round, so a change of behaviour shows up here.
const std::map<std::string, std::string> kNot10 = {
    {"valid/string/escape-esc.toml", "`\\e` is an escape added after TOML 1.0.0; 1.0.0 refuses it"},
};

std::vector<fs::path> cases(const char* kind) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus / kind))
    if (e.path().extension() == ".toml") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string rel(const fs::path& p) { return fs::relative(p, kCorpus).generic_string(); }

Data expected_for(const fs::path& toml) {
  fs::path json = toml;
  json.replace_extension(".json");
  return from_tagged_json(JsonReader(read_file(json)).read());
}

// Runs toml-decode on `file`; returns its exit status and standard output.
std::pair<int, std::string> run_decoder(const fs::path& file) {
  std::string cmd = std::string("'") + TOML_DECODE_PATH + "' < '" + file.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return {WEXITSTATUS(status), out};
}

}  // namespace

TEST(Corpus, ValidDocumentsDecodeAndRoundTrip) {
  auto files = cases("valid");
  ASSERT_GT(files.size(), 50u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(rel(f));
    std::string text = read_file(f);
    auto parsed = tomledit::Document::parse(text);
    if (kNot10.count(rel(f))) {
      EXPECT_TRUE(std::holds_alternative<tomledit::ParseError>(parsed)) << kNot10.at(rel(f));
      continue;
    }
    if (auto* err = std::get_if<tomledit::ParseError>(&parsed)) {
      ADD_FAILURE() << "refused:\n" << err->message();
      continue;
    }
    const tomledit::Document& doc = std::get<tomledit::Document>(parsed);
    EXPECT_EQ(diff(from_table(doc.root()), expected_for(f)), "");
    EXPECT_EQ(doc.render(), text);
    // A copy renders the same and is independent of the original.
    tomledit::Document copy = doc;
    copy.root().insert("zz_copy_marker", tomledit::Value::integer(1));
    EXPECT_EQ(doc.render(), text);
  }
}

TEST(Corpus, InvalidDocumentsAreRefused) {
  auto files = cases("invalid");
  ASSERT_GT(files.size(), 100u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(rel(f));
    auto parsed = tomledit::Document::parse(read_file(f));
    if (auto* doc = std::get_if<tomledit::Document>(&parsed)) {
      ADD_FAILURE() << "accepted; renders as:\n" << doc->render();
      continue;
    }
    const std::string msg = std::get<tomledit::ParseError>(parsed).message();
    EXPECT_EQ(msg.rfind("TOML parse error at line ", 0), 0u) << msg;
  }
}

TEST(Corpus, DecoderToolSpeaksTheTestProtocol) {
  for (const fs::path& f : cases("valid")) {
    if (kNot10.count(rel(f))) continue;
    SCOPED_TRACE(rel(f));
    auto [status, out] = run_decoder(f);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(diff(from_tagged_json(JsonReader(out).read()), expected_for(f)), "");
  }
  for (const fs::path& f : cases("invalid")) {
    SCOPED_TRACE(rel(f));
    EXPECT_EQ(run_decoder(f).first, 1);
  }
}

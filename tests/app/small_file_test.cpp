// Reading a small file: only a regular file within the limit is read, and
// nothing else put at the path makes the reader wait.
#include "lib/small_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.hpp"

namespace {

using namespace tuckfold;

TEST(SmallFile, OnlyARegularFileWithinTheLimitIsRead) {
  test::TempDir dir;
  test::write_file(dir / "empty", "");
  test::write_file(dir / "at limit", std::string(8, 'x'));
  test::write_file(dir / "over limit", std::string(9, 'x'));
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("at limit", (dir / "link").c_str()), 0);
  struct Case {
    const char* name;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"at limit", std::string(8, 'x')},
      {"over limit", std::nullopt},
      {"missing", std::nullopt},
      {"folder", std::nullopt},
      {"pipe", std::nullopt},  // a reader would wait for a writer forever
      {"link", std::string(8, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(read_small_file(dir / c.name, 8), c.text) << c.name;
}

TEST(SmallFile, ReadsPastOneBuffer) {
  test::TempDir dir;
  std::string text(100000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  test::write_file(dir / "big", text);
  EXPECT_EQ(read_small_file(dir / "big", text.size()), text);
  EXPECT_EQ(read_small_file(dir / "big", text.size() - 1), std::nullopt);
}

}  // namespace

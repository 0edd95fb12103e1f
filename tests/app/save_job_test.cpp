// Saves and makes on workers: how far they are while they run, and closing
// the window while a save runs: the save is either let finish or abandoned
// with its staged file removed; the original is never lost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/app_state.hpp"
#include "support.hpp"
#include "tkfd/metadata.hpp"
#include "zip_builder.hpp"

namespace {

using namespace tuckfold;
using namespace std::chrono_literals;

std::string mixed_bytes(size_t size) {
  std::string bytes(size, '\0');
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    bytes[i] = static_cast<char>(i % 3 ? x : 'a');
  }
  return bytes;
}

class ClosingDuringSave : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "c.tkfd";
    test::write_file(path_, test::simple_container());
    original_ = test::read_file(path_);
    replacement_ = dir_ / "big.bin";
    test::write_file(replacement_, mixed_bytes(128 << 20));
    install_document(state_, open_document(path_));
    choose_replacement(state_, replacement_);
    begin_save(state_);
    ASSERT_TRUE(state_.saving());
  }
  // Frames' worth of polling until the save's message has come, for up to a minute.
  void await_message() {
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (!receive_save(state_)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the save never ended";
      std::this_thread::sleep_for(5ms);
    }
  }
  std::string listing() const { return test::list_dir(dir_.path()); }

  test::TempDir dir_;
  std::string path_, original_, replacement_;
  AppState state_;
};

TEST_F(ClosingDuringSave, ASaveGivenTimeFinishes) {
  EXPECT_TRUE(end_workers(state_, 0ms, 1min));
  await_message();
  EXPECT_EQ(state_.status->text, "Saved.");
  EXPECT_EQ(state_.document->payload->name, "big.bin");
  EXPECT_EQ(listing(), "big.bin c.tkfd");
}

TEST_F(ClosingDuringSave, ASaveOutOfTimeIsAbandonedAndTheOriginalStays) {
  // Once the new file is being written beside the original, named or not.
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (listing() == "big.bin c.tkfd" && test::staged_size(dir_.path()) < 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no staged file appeared";
    std::this_thread::sleep_for(1ms);
  }
  if (!end_workers(state_, 0ms, 0ms)) {
    EXPECT_EQ(listing(), "big.bin c.tkfd") << "the staged file is removed at once";
  } else {
    GTEST_SKIP() << "the save finished before the window closed";
  }
  // The worker, had the program not ended, finds its file gone and replaces nothing.
  await_message();
  EXPECT_TRUE(state_.status->is_error) << state_.status->text;
  EXPECT_EQ(test::read_file(path_), original_);
  EXPECT_EQ(listing(), "big.bin c.tkfd");
}

// Every kind of write a worker does reports how far it is: the progress
// moves only forward, passes through the middle, and reaches the end. A
// metadata-only save has no new payload to follow, so it follows the copy
// of the container it writes.
TEST(WriterJobs, ProgressMovesForwardToTheEnd) {
  test::TempDir dir;
  const std::string big = dir / "big.bin";
  test::write_file(big, mixed_bytes(96 << 20));
  const std::string small_box = dir / "small.tkfd", big_box = dir / "big.tkfd";
  test::write_file(small_box, test::simple_container());
  // Stored, so the copy is as large as the payload.
  test::write_file(big_box, test::build_zip({test::file_member("tuckfold.metadata.toml", test::metadata_text("big.bin")),
                                             test::file_member("big.bin", mixed_bytes(256 << 20))}));

  enum class Kind { MetadataOnlySave, ReplacingSave, Make };
  for (const Kind kind : {Kind::MetadataOnlySave, Kind::ReplacingSave, Kind::Make}) {
    SCOPED_TRACE(static_cast<int>(kind));
    AppState state;
    switch (kind) {
      case Kind::MetadataOnlySave:
        install_document(state, open_document(big_box));
        ASSERT_TRUE(tkfd::set_string(*state.document->metadata, "title", "edited").ok());
        begin_save(state);
        break;
      case Kind::ReplacingSave:
        install_document(state, open_document(small_box));
        choose_replacement(state, big);
        begin_save(state);
        break;
      case Kind::Make:
        state.new_payload = big;
        begin_make(state, dir / "made.tkfd");
        break;
    }
    ASSERT_TRUE(state.saving());
    // A copy: it shares the worker's counter and outlives the job.
    const ByteProgress watched = state.save ? state.save->progress : state.make->progress;
    float last = 0, middle = 0;
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (state.saving()) {
      const float now = watched.fraction();
      EXPECT_GE(now, last) << "never backwards";
      last = now;
      if (now > 0 && now < 1) middle = now;
      const bool over = state.save ? receive_save(state) : receive_make(state);
      if (over) {
        last = watched.fraction();
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the write never ended";
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(middle, 0.0f) << "some frame saw it part way";
    EXPECT_GE(last, 0.99f) << "it reached the end";
    ASSERT_TRUE(state.document.has_value());
    EXPECT_FALSE(state.status && state.status->is_error) << state.status->text;
  }
}

}  // namespace

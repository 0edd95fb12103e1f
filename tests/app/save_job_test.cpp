// Closing the window while a save runs: the save is either let finish or
// abandoned with its staged file removed; the original is never lost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/app_state.hpp"
#include "support.hpp"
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
  // Once the new file is being written beside the original.
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (listing() == "big.bin c.tkfd") {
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

}  // namespace

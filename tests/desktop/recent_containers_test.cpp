// The window's side of the recently used list, with stand-ins for the list
// itself: which documents are added, once each, and what is offered.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "desktop/recent_containers.hpp"
#include "tkfd/metadata.hpp"

namespace {

using namespace tuckfold;

Document container_at(const std::string& path, bool readable = true) {
  Document document;
  document.path = path;
  if (readable) document.metadata = std::move(tkfd::parse_metadata_document("tuckfold_version = \"1.0\"\n")).value();
  return document;
}

class Recent : public ::testing::Test {
 protected:
  Recent()
      : recent_([] { return std::vector<std::string>{"read"}; },
                [this](const std::string& path) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  added_.push_back(path);
                  return added_;
                },
                nullptr) {}

  // Frames until no worker reads or writes the list.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
      recent_.follow(state_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (recent_.busy() && std::chrono::steady_clock::now() < deadline);
    recent_.follow(state_);
  }
  std::vector<std::string> added() {
    std::lock_guard<std::mutex> lock(mutex_);
    return added_;
  }

  std::mutex mutex_;
  std::vector<std::string> added_;
  AppState state_;
  RecentContainers recent_;
};

TEST_F(Recent, EachContainerPutInPlaceIsAddedOnce) {
  settle();
  EXPECT_EQ(recent_.containers(), std::vector<std::string>{"read"}) << "read once, with no document";
  // The one named on the command line is put in place without install_document.
  state_.document = container_at("first.tkfd");
  settle();
  settle();
  EXPECT_EQ(added(), std::vector<std::string>{"first.tkfd"});
  // Opened (or saved, which opens it afresh), twice in a row: added each time.
  install_document(state_, container_at("second.tkfd"));
  recent_.follow(state_);
  install_document(state_, container_at("second.tkfd"));
  settle();
  // A file that is no container is not.
  install_document(state_, container_at("plain.zip", false));
  settle();
  const std::vector<std::string> expected = {"first.tkfd", "second.tkfd", "second.tkfd"};
  EXPECT_EQ(added(), expected);
  EXPECT_EQ(recent_.containers(), expected) << "the list as the last write left it";
}

}  // namespace

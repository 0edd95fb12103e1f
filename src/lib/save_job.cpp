#include "lib/save_job.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace tuckfold {

namespace {

uint64_t size_of(const std::optional<std::string>& path) {
  struct stat st;
  if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

SaveMessage perform_save(const Document& document, const std::optional<std::string>& replacement,
                         tkfd::PayloadProgress on_payload_read) {
  auto result = save_document(document, replacement, std::move(on_payload_read));
  std::optional<Document> reopened;
  if (result && std::holds_alternative<save_outcome::Saved>(*result)) reopened = open_document(document.path);
  return SaveMessage{std::move(result), std::move(reopened)};
}

std::optional<SaveJob> start_save(Document document, std::optional<std::string> replacement,
                                  std::function<void()> wake) {
  auto [sender, receiver] = OneShot<SaveMessage>::make();
  SaveJob job{std::make_shared<OneShot<SaveMessage>::Receiver>(std::move(receiver)),
              std::make_shared<std::atomic<uint64_t>>(0), size_of(replacement)};
  auto work = [document = std::move(document), replacement = std::move(replacement), wake = std::move(wake),
               payload_read = job.payload_read,
               sender = std::make_shared<OneShot<SaveMessage>::Sender>(std::move(sender))]() mutable {
    auto progress = [&payload_read](uint64_t bytes) { payload_read->store(bytes, std::memory_order_relaxed); };
    std::move(*sender).send(perform_save(document, replacement, progress));
    sender.reset();
    if (wake) wake();
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return job;
}

std::optional<SaveMessage> poll_save(SaveJob& job) {
  std::optional<SaveMessage> message;
  switch (job.receiver->poll(message)) {
    case ChannelState::Waiting: return std::nullopt;
    case ChannelState::Delivered: if (message) return message; break;
    case ChannelState::Closed: break;
  }
  return SaveMessage{tkfd::ContainerError(tkfd::IoError::from_errno(EIO)), std::nullopt};
}

float save_progress(const SaveJob& job) {
  if (job.payload_total == 0) return 0.0f;
  const uint64_t read = job.payload_read->load(std::memory_order_relaxed);
  return std::min(1.0f, static_cast<float>(read) / static_cast<float>(job.payload_total));
}

bool wait_for_save(SaveJob& job, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (job.receiver->peek() == ChannelState::Waiting) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tuckfold

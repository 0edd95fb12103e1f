/*
 * Keeps undo and redo as two stacks of text differences around one whole current state. Recording
 * adds a difference to the done steps and drops the undone ones; undo and redo apply the last step
 * of their stack and move it to the other. A step's offset fits only the text it was made against,
 * so steps must be applied strictly from the ends.
 */
#include "lib/edit_history.hpp"

#include <algorithm>

namespace tuckfold {

std::size_t EditHistory::Step::bytes() const {
  return sizeof(Step) + before.size() + after.size() + (replacement_before ? replacement_before->size() : 0) +
         (replacement_after ? replacement_after->size() : 0);
}

EditHistory::Step EditHistory::difference(const EditedState& from, const EditedState& to) {
  const std::string& a = from.metadata;
  const std::string& b = to.metadata;
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t prefix = 0;
  while (prefix < most && a[prefix] == b[prefix]) ++prefix;
  // The suffix stops where the prefix ended in the shorter text, so the two never overlap: from
  // "aa" to "aaa" the prefix is 2, the suffix 0, and the step inserts "a" at 2.
  std::size_t suffix = 0;
  while (suffix < most - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  Step step;
  step.at = prefix;
  step.before = a.substr(prefix, a.size() - prefix - suffix);
  step.after = b.substr(prefix, b.size() - prefix - suffix);
  step.replacement_before = from.replacement;
  step.replacement_after = to.replacement;
  return step;
}

void EditHistory::reset(EditedState now) {
  current_ = std::move(now);
  started_ = true;
  done_.clear();
  undone_.clear();
  bytes_ = 0;
}

void EditHistory::saved(EditedState now) {
  current_ = std::move(now);
  for (std::deque<Step>* steps : {&done_, &undone_}) {
    for (Step& step : *steps) {
      // A step's size includes its replacements, so it leaves the total before they change and
      // rejoins it after.
      bytes_ -= step.bytes();
      step.replacement_before = step.replacement_after = current_.replacement;
      bytes_ += step.bytes();
    }
    std::erase_if(*steps, [&](const Step& step) {
      if (step.before != step.after) return false;
      bytes_ -= step.bytes();
      return true;
    });
  }
}

bool EditHistory::record(const EditedState& now) {
  if (now == current_) return false;
  for (const Step& step : undone_) bytes_ -= step.bytes();
  undone_.clear();
  done_.push_back(difference(current_, now));
  bytes_ += done_.back().bytes();
  current_ = now;
  trim();
  return true;
}

void EditHistory::trim() {
  // The undone steps are already cleared here, so the total covers only done ones; a single step
  // over the byte limit is dropped too.
  while (!done_.empty() && (done_.size() > kMostSteps || bytes_ > kMostBytes)) {
    bytes_ -= done_.front().bytes();
    done_.pop_front();
  }
}

std::optional<EditedState> EditHistory::undo() {
  if (done_.empty()) return std::nullopt;
  Step step = std::move(done_.back());
  done_.pop_back();
  current_.metadata.replace(step.at, step.after.size(), step.before);
  current_.replacement = step.replacement_before;
  undone_.push_back(std::move(step));
  return current_;
}

std::optional<EditedState> EditHistory::redo() {
  if (undone_.empty()) return std::nullopt;
  Step step = std::move(undone_.back());
  undone_.pop_back();
  current_.metadata.replace(step.at, step.before.size(), step.after);
  current_.replacement = step.replacement_after;
  done_.push_back(std::move(step));
  return current_;
}

}  // namespace tuckfold

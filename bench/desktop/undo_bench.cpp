// What undo costs: 1,000 changes of every kind to a 256 KiB metadata
// document, recorded as the window records them, then undone and redone.
// Prints the memory the history holds against keeping a copy of the
// document per step (the reference), and the time of each recording.
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "lib/app_state.hpp"
#include "tkfd/metadata.hpp"

// Builds a document in memory, applies a cycle of edits to its metadata and calls note_edits after
// each, so each change is recorded on its own. The history's size is then set against full copies.
// Undoing to the start and redoing to the end checks the rendered text both ways, and a mismatch
// makes the exit status 1.
int main() {
  using namespace tuckfold;
  constexpr size_t kBytes = 256 * 1024;
  constexpr int kChanges = 1000;
  AppState state;
  Document document;
  document.path = "/bench/c.tkfd";
  const std::string text = bench::big_metadata(kBytes);
  document.baseline = text;
  document.metadata = *tkfd::parse_metadata_document(text);
  state.document = std::move(document);
  note_edits(state);  // starts the history

  const double rss_before = bench::peak_rss_mib();
  // Held across the whole loop, so it relies on note_edits leaving the metadata object in place.
  tomledit::Table& root = state.document->metadata->root();
  double record_s = 0;
  for (int n = 0; n < kChanges; ++n) {
    // 7919 and 1500 share no factor, so the 250 name edits pick different parts: n = 4 gives 176.
    const std::string part = std::to_string((n * 7919) % 1500);
    // Cases 1 to 3 follow one key: n = 5 inserts added_5, 6 renames it to renamed_6, 7 removes
    // that.
    switch (n % 4) {
      case 0: (void)tkfd::set_string(*state.document->metadata, "part." + part + ".name", "edited " + std::to_string(n)); break;
      case 1: root.insert("added_" + std::to_string(n), tomledit::Item(tomledit::Value::integer(n))); break;
      case 2: (void)tomledit::rename_key(root, "added_" + std::to_string(n - 1), "renamed_" + std::to_string(n)); break;
      case 3: root.remove("renamed_" + std::to_string(n - 1)); break;
    }
    // One run, so the median is that call's own time; the edit itself stays outside it.
    record_s += bench::median_seconds(1, [&] { note_edits(state); });
  }
  const double history_mib = static_cast<double>(state.history.step_bytes()) / (1024 * 1024);
  const double copies_mib = static_cast<double>(text.size()) * kChanges / (1024 * 1024);
  std::printf("metadata: %zu bytes, %d changes, %zu steps\n", text.size(), kChanges, state.history.steps());
  std::printf("history holds %.3f MiB against %.1f MiB for a copy per step (ratio %.4f)\n", history_mib, copies_mib,
              history_mib / copies_mib);
  std::printf("peak resident growth while recording: %.1f MiB\n", bench::peak_rss_mib() - rss_before);
  std::printf("recording a change: %.3f ms on average\n", record_s / kChanges * 1e3);
  // Taken before the undo, as the text that redo must reproduce.
  const std::string edited = tkfd::render_metadata(*state.document->metadata);
  int undone = 0;
  const double undo_s = bench::median_seconds(1, [&] { while (undo(state)) ++undone; });
  const bool back = tkfd::render_metadata(*state.document->metadata) == text;
  while (redo(state)) {
  }
  const bool forward = tkfd::render_metadata(*state.document->metadata) == edited;
  std::printf("undo of all %d steps: %.1f ms (%.3f ms each); back to the original bytes: %s, redo to the end: %s\n",
              undone, undo_s * 1e3, undo_s / undone * 1e3, back ? "yes" : "NO", forward ? "yes" : "NO");
  return back && forward ? 0 : 1;
}

// Each file-system call of save, new and extract made to fail in turn, by
// strace's fault injection on the real command: whatever fails, nothing is
// lost, nothing is left behind, and the command tells what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;

// The calls through which the commands touch files and folders.
const char* const kCalls[] = {"openat", "read", "write", "pwrite64", "pread64", "lseek", "newfstatat", "fstat",
                              "statx", "fsync", "fdatasync", "ftruncate", "fchmod", "fchown", "renameat",
                              "renameat2", "linkat", "unlinkat", "getcwd", "fsetxattr", "flistxattr", "fgetxattr",
                              "close"};
// The leak checker of a sanitizer build cannot run under a tracer; the
// sanitizer's other checks stay on.
const std::string kTraced = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq";

// Calls made more often than this are failed at this many spread positions.
constexpr int kMostPerCall = 12;

struct Command {
  const char* name;
  std::vector<std::string> arguments;  // after the program, relative to the folder
  std::function<void(const TempDir&)> prepare;
  // Judges the folder and the command's output after a run with `status`;
  // empty when all is well, else what is wrong.
  std::function<std::string(const TempDir&, int status, const std::string& output)> judge;
};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += " " + sh(w);
  return out;
}

// How often each of kCalls is made by a run of `command` that nothing disturbs.
std::map<std::string, int> call_counts(const TempDir& dir, const std::string& command) {
  std::string trace;
  for (const char* call : kCalls) trace += std::string(trace.empty() ? "" : ",") + call;
  const std::string log = dir / "trace.log";
  run("cd " + sh(dir.path()) + " && " + kTraced + " -o " + sh(log) + " -e trace=" + trace + " " + command +
      " >/dev/null 2>&1");
  std::map<std::string, int> counts;
  std::istringstream lines(read_file(log));
  const std::regex call_line(R"(^\d+\s+(\w+)\()");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, call_line)) ++counts[m[1]];
  }
  ::unlink(log.c_str());
  return counts;
}

// The invocations to fail among `count`: all of them, or kMostPerCall spread
// over them, the last always among them (the folder's flush after the
// rename is the last fsync).
std::vector<int> positions(int count) {
  std::vector<int> out;
  if (count <= kMostPerCall) {
    for (int n = 1; n <= count; ++n) out.push_back(n);
    return out;
  }
  for (int i = 0; i < kMostPerCall; ++i) out.push_back(1 + static_cast<int>((static_cast<long long>(count - 1) * i) / (kMostPerCall - 1)));
  return out;
}

bool conformant(const std::string& path) {
  std::string output;
  return run(sh(TKFD_CLI_PATH) + " check " + sh(path), &output) == 0 && output == "conformant\n";
}

const std::string kPayload = random_bytes(96 << 10);
const std::string kOriginal = simple_container("p.bin", kPayload);

std::vector<Command> commands() {
  std::vector<Command> out;
  out.push_back({"save",
                 {"save", "c.tkfd", "--metadata", "m.toml"},
                 [](const TempDir& d) {
                   write_file(d / "c.tkfd", kOriginal);
                   write_file(d / "m.toml", metadata_text("p.bin") + "title = \"new\"\n");
                 },
                 [](const TempDir& d, int status, const std::string& output) -> std::string {
                   if (list_dir(d.path()) != "c.tkfd m.toml") return "left: " + list_dir(d.path());
                   const bool old = read_file(d / "c.tkfd") == kOriginal;
                   if (status == 0) {
                     // Empty when the failed call was the message's own write.
                     if (output != "Saved.\n" && !output.empty()) return "status 0 with " + output;
                     return !old && conformant(d / "c.tkfd") ? "" : "said saved, but the file is not the new one";
                   }
                   if (output.starts_with("Saved, but ")) {
                     return !old && conformant(d / "c.tkfd") ? "" : "said saved, but the file is not the new one";
                   }
                   if (!old) return "not saved, yet the file changed: " + output;
                   // Unable to start at all is the only other way to say nothing.
                   return output.starts_with("Not saved: ") || status == 127 ? "" : "status " + std::to_string(status) + " with " + output;
                 }});
  out.push_back({"new",
                 {"new", "p.bin", "-o", "out.tkfd"},
                 [](const TempDir& d) { write_file(d / "p.bin", kPayload); },
                 [](const TempDir& d, int status, const std::string& output) -> std::string {
                   const std::string left = list_dir(d.path());
                   if (left != "p.bin" && left != "out.tkfd p.bin") return "left: " + left;
                   const bool made = left == "out.tkfd p.bin";
                   if (status == 0 || output.starts_with("Made, but ")) {
                     if (status == 0 && !output.empty()) return "status 0 with " + output;
                     return made && conformant(d / "out.tkfd") ? "" : "said made, but there is no conformant container";
                   }
                   if (made) return "not made, yet it is there: " + output;
                   return output.starts_with("Not made: ") || status == 127 ? "" : "status " + std::to_string(status) + " with " + output;
                 }});
  out.push_back({"extract",
                 {"extract", "c.tkfd", "out.bin"},
                 [](const TempDir& d) { write_file(d / "c.tkfd", kOriginal); },
                 [](const TempDir& d, int status, const std::string& output) -> std::string {
                   const std::string left = list_dir(d.path());
                   if (left != "c.tkfd" && left != "c.tkfd out.bin") return "left: " + left;
                   if (read_file(d / "c.tkfd") != kOriginal) return "the container changed";
                   const bool there = left == "c.tkfd out.bin";
                   if (there && read_file(d / "out.bin") != kPayload) return "a wrong payload is in place";
                   if (status == 0) {
                     return there && (output == "Extracted to out.bin\n" || output.empty()) ? "" : "status 0 with " + output;
                   }
                   if (there) return output.find(" is in place, but ") != std::string::npos ? "" : "failed, yet it is there: " + output;
                   return status == 1 || status == 127 ? "" : "status " + std::to_string(status) + " with " + output;
                 }});
  return out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(FileSystemFaults, EveryFailedCallLosesNothingLeavesNothingAndIsToldTruly) {
  if (!have("strace")) GTEST_SKIP() << "needs strace";
  // A sanitizer's checks do not all work under a tracer, and its traced runs
  // take minutes; the normal build runs this test.
  if (kSanitized) GTEST_SKIP() << "not under a sanitizer";
  if (run("strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO true") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  for (const Command& c : commands()) {
    SCOPED_TRACE(c.name);
    TempDir traced;
    c.prepare(traced);
    const std::string command = sh(TKFD_CLI_PATH) + joined(c.arguments);
    const std::map<std::string, int> counts = call_counts(traced, command);
    TempDir dir;
    c.prepare(dir);
    ASSERT_GT(counts.count("fsync") ? counts.at("fsync") : 0, 0) << "the command flushes nothing?";
    // Undisturbed, the command does what it is for.
    std::string said;
    const int undisturbed = run("cd " + sh(dir.path()) + " && " + command, &said);
    ASSERT_EQ(c.judge(dir, undisturbed, said), "") << said;
    // Runs that put the file in place but could not flush its folder.
    int in_place_but = 0;
    for (const auto& [call, count] : counts) {
      for (int n : positions(count)) {
        TempDir fresh;
        c.prepare(fresh);
        std::string output;
        const int status = run("cd " + sh(fresh.path()) + " && " + kTraced + " -o /dev/null -e trace=" + call +
                                   " -e inject=" + call + ":error=EIO:when=" + std::to_string(n) + " " + command,
                               &output);
        ++runs;
        if (output.find(", but ") != std::string::npos) ++in_place_but;
        EXPECT_EQ(c.judge(fresh, status, output), "") << call << " failing at call " << n << " of " << count;
      }
    }
    // The folder's flush, the last fsync, was among the failed calls.
    EXPECT_GT(in_place_but, 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d runs with a failed call in %.1f s\n", runs, seconds);
}

}  // namespace

// Joined deflate streams: what every inflater makes of them, how far the
// deflater reads ahead, and how it stops.
#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstring>

#include "parallel_deflate.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using tkfd::DeflateSettings;
using tkfd::ParallelDeflater;

// Text that compresses, bytes that do not, and runs of each within one piece.
std::string text_bytes(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) {
    // The numbers change from line to line while the words repeat, so there are always matches to
    // find. The text depends only on `n`, and a shorter one is a prefix of a longer one.
    s += "line " + std::to_string(i * 7919 % 10007) + ": the quick brown fox " + std::to_string(i % 13) + "\n";
  }
  s.resize(n);
  return s;
}

// `n` bytes that do not compress, never the same twice in a test run
// (test::random_bytes always starts alike, and a repeat within 32 KiB
// would deflate).
std::string noise(size_t n) {
  static const std::string pool = test::random_bytes(16 << 20);
  static size_t at = 0;
  // Starts over when the rest of the pool is too short. Slices stay distinct only while all calls
  // together draw no more than the 16 MiB pool, so larger tests need a larger pool.
  if (at + n > pool.size()) at = 0;
  at += n;
  return pool.substr(at - n, n);
}

std::string mixed_bytes(size_t n) {
  std::string s;
  // Starts with text, then alternates. The noise runs vary in length, 5037 bytes for the first and
  // 5111 for the second, so the changes fall at shifting places within the pieces.
  for (int i = 0; s.size() < n; ++i) s += i % 2 ? noise(5000 + i * 37 % 3000) : text_bytes(7000);
  s.resize(n);
  return s;
}

struct Joined {
  std::string stream;
  uint32_t crc = 0;
  uint64_t size = 0;
  size_t calls = 0;  // next() results, the final block among them
  size_t workers = 0;
};

Joined join(const std::string& input, DeflateSettings settings) {
  size_t at = 0;
  ParallelDeflater deflater(
      [&](unsigned char* buffer, size_t room) -> tkfd::Result<size_t> {
        // Hands over odd amounts, as a pipe would.
        const size_t n = std::min({room, input.size() - at, size_t{7777}});
        // At the end of the input `n` is 0, and that is what tells the deflater there is no more.
        // Until then a short read is not the end: a piece larger than 7777 bytes takes several.
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return n;
      },
      settings);
  Joined j;
  for (;;) {
    auto bytes = deflater.next();
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void; the
    // next line leaves the loop instead.
    EXPECT_TRUE(static_cast<bool>(bytes));
    // An empty result comes after the final block, which is itself not empty and so has already
    // been added to the stream.
    if (!bytes || bytes->empty()) break;
    j.stream.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    ++j.calls;
    j.workers = std::max(j.workers, deflater.workers_started());
  }
  // Read after the loop, once all the input has been taken, so that both cover the whole of it.
  j.crc = deflater.crc();
  j.size = deflater.input_size();
  return j;
}

std::string zlib_inflate(const std::string& stream, size_t expected) {
  z_stream z{};
  // Negative window bits select raw deflate, with no zlib header or checksum around it; 15 allows
  // the full 32 KiB window.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  // One byte more than expected, so output that is too long shows up as a wrong size instead of
  // being cut to fit. It also leaves room to write into when nothing is expected.
  std::string out(expected + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::string isal_inflate_all(const std::string& stream, size_t expected) {
  inflate_state state;
  isal_inflate_init(&state);
  std::string out(expected + 1, '\0');
  state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(stream.data()));
  state.avail_in = static_cast<uint32_t>(stream.size());
  state.next_out = reinterpret_cast<uint8_t*>(out.data());
  state.avail_out = static_cast<uint32_t>(out.size());
  EXPECT_EQ(isal_inflate(&state), ISAL_DECOMP_OK);
  // The return value alone does not prove the stream was complete, as running out of input is not
  // an error to this decoder. The state shows that the final block was reached.
  EXPECT_EQ(state.block_state, ISAL_BLOCK_FINISH);
  out.resize(state.total_out);
  return out;
}

// Computed by zlib in one go over the input, independently of how the deflater arrives at its own
// value.
uint32_t crc_of(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

struct JoinCase {
  const char* name;
  std::string input;
  size_t piece_size;
  unsigned workers;
  int level;
};

TEST(ParallelDeflate, JoinedStreamsInflateInZlibAndIsal) {
  // Piece sizes sit on both sides of 65535, the most one stored block can hold, so a larger stored
  // piece needs several blocks. A piece size of 1 makes 200 joins out of 200 bytes.
  const std::vector<JoinCase> cases = {
      {"empty", "", 4096, 2, 6},
      {"one byte", "x", 4096, 2, 6},
      {"text, one piece", text_bytes(3000), 4096, 2, 6},
      {"text, many pieces", text_bytes(300000), 4096, 2, 6},
      {"text, pieces of one byte", text_bytes(200), 1, 2, 6},
      {"text, a piece past the stored block limit", text_bytes(400000), 70000, 3, 9},
      {"random, stored pieces", noise(200000), 16384, 2, 6},
      {"random, stored blocks of 65535 and more", noise(300000), 150000, 2, 1},
      {"random, stored without trying", noise(1200000), 400000, 2, 6},
      {"mixed, some pieces stored", mixed_bytes(500000), 8192, 2, 6},
      {"mixed, one worker", mixed_bytes(200000), 10000, 1, 12},
      {"zeros, long matches", std::string(1 << 20, '\0'), 100000, 2, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeflateSettings settings;
    settings.piece_size = c.piece_size;
    settings.workers = c.workers;
    settings.level = c.level;
    const Joined j = join(c.input, settings);
    EXPECT_EQ(j.size, c.input.size());
    EXPECT_EQ(j.crc, crc_of(c.input));
    // Pieces rounded up, plus one for the final block. 300000 bytes in pieces of 4096 make 74
    // pieces and 75 calls; empty input makes no piece and a single call.
    EXPECT_EQ(j.calls, (c.input.size() + c.piece_size - 1) / c.piece_size + 1);
    EXPECT_EQ(zlib_inflate(j.stream, c.input.size()), c.input);
    EXPECT_EQ(isal_inflate_all(j.stream, c.input.size()), c.input);
  }
}

TEST(ParallelDeflate, ZipToolsReadJoinedStreams) {
  // Text and random bytes in small pieces, so that deflated and stored
  // pieces alternate and hundreds of them join.
  const std::string input = mixed_bytes(600000);
  DeflateSettings settings;
  settings.piece_size = 4000;
  settings.workers = 2;
  const Joined j = join(input, settings);
  // 600000 bytes in pieces of 4000 give 151 calls; the check guards against a change of sizes that
  // would leave few joins to test.
  ASSERT_GT(j.calls, 100u);
  test::ZipMember m = test::file_member("joined.bin", input);
  m.method = 8;
  m.compressed = j.stream;
  // The deflater's own checksum goes into the archive, so a tool that verifies it tests that value
  // along with the stream.
  m.crc = j.crc;
  m.declared_size = static_cast<uint32_t>(input.size());
  test::TempDir dir;
  const std::string zip = dir / "joined.zip";
  test::write_file(zip, test::build_zip({m}));
  const std::string out = dir / "out.bin";
  const std::string z = test::sh(zip), o = test::sh(out);
  struct Tool {
    const char* name;
    std::string command;
  };
  // Each tool has to be installed: a missing one makes its command fail, and the test with it.
  const std::vector<Tool> tools = {
      {"unzip", "unzip -p " + z + " joined.bin > " + o},
      {"bsdtar", "bsdtar -xOf " + z + " joined.bin > " + o},
      {"7z", "7z x -so " + z + " joined.bin > " + o + " 2>/dev/null"},
      {"python zipfile",
       "python3 -c 'import sys,zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(\"joined.bin\"))' " +
           z + " > " + o},
  };
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.name);
    // Removes the previous tool's output, which would otherwise pass for this one's if the command
    // wrote nothing.
    std::remove(out.c_str());
    std::string log;
    EXPECT_EQ(test::run(tool.command, &log), 0) << log;
    // Compared inside EXPECT_TRUE so that a mismatch does not print 600000 bytes.
    EXPECT_TRUE(test::read_file(out) == input);
  }
  std::string log;
  EXPECT_EQ(test::run("unzip -tq " + z, &log), 0) << log;
}

TEST(ParallelDeflate, PiecesThatDoNotShrinkAreStored) {
  // One compressor serves all the pieces in turn and belongs to this test until it is freed at the
  // end.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  ASSERT_NE(compressor, nullptr);
  struct Case {
    const char* name;
    std::string input;
    bool stored;
  };
  std::vector<Case> cases = {
      {"text", text_bytes(400000), false},
      {"random, too short to judge by its bytes", noise(100000), true},
      {"random", noise(400000), true},
      // 16 KiB of random bytes over and over: matches in every window.
      {"random, repeated", "", false},
      {"text among random bytes", noise(300000) + text_bytes(100000), false},
  };
  // Fills the fourth row, so the index must follow if rows are added before it. `random_bytes`
  // starts alike on each call, which repeats the same 16 KiB at a distance within deflate's 32 KiB
  // window; `noise` would give fresh bytes and nothing to match.
  for (int i = 0; i < 20; ++i) cases[3].input += test::random_bytes(16384);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tkfd::DeflatedPiece piece;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.input.data());
    tkfd::deflate_piece(compressor, std::span(bytes, c.input.size()), piece);
    EXPECT_EQ(piece.stored, c.stored);
    std::string stream(piece.bytes.begin(), piece.bytes.end());
    // A piece does not end the stream, since others normally follow it. The final block makes it
    // complete for the inflater.
    stream.append(reinterpret_cast<const char*>(tkfd::kFinalBlock), sizeof tkfd::kFinalBlock);
    EXPECT_TRUE(zlib_inflate(stream, c.input.size()) == c.input);
  }
  libdeflate_free_compressor(compressor);
}

TEST(ParallelDeflate, ShortInputStartsNoThread) {
  DeflateSettings settings;
  settings.piece_size = 1 << 16;
  settings.workers = 2;
  // 1000 bytes fit in one piece of 65536, which is not worth a thread; 200000 bytes make four
  // pieces and start both workers.
  EXPECT_EQ(join(text_bytes(1000), settings).workers, 0u);
  EXPECT_EQ(join(text_bytes(200000), settings).workers, 2u);
}

// An endless input: the deflater reads a bounded amount ahead, and letting it
// go mid-stream stops its workers at once.
TEST(ParallelDeflate, ReadsBoundedAheadAndStopsWhenDropped) {
  const std::string chunk = mixed_bytes(1 << 16);
  uint64_t read = 0;
  DeflateSettings settings;
  settings.piece_size = 1 << 16;
  settings.workers = 2;
  settings.pieces_per_worker = 3;
  // Held by pointer so that the test can destroy it midway. The callback refers to `chunk` and
  // `read`, which are declared earlier and so outlive it.
  auto deflater = std::make_unique<ParallelDeflater>(
      [&](unsigned char* buffer, size_t room) -> tkfd::Result<size_t> {
        // Never 0, so the input has no end and only the deflater's own limit stops the reading.
        // For the first piece that limit is 1 + 2 * 3 = 7 pieces.
        const size_t n = std::min(room, chunk.size());
        std::memcpy(buffer, chunk.data(), n);
        read += n;
        return n;
      },
      settings);
  for (int i = 0; i < 20; ++i) {
    auto bytes = deflater->next();
    ASSERT_TRUE(static_cast<bool>(bytes));
    ASSERT_FALSE(bytes->empty());
    // The piece handed out, and at most three per worker beyond the pieces taken.
    EXPECT_LE(read, (uint64_t(i) + 1 + 6) * settings.piece_size);
  }
  // `reset` returns once the destructor has finished, so the time measured includes stopping the
  // workers. Five seconds is generous, to tell a hang from a slow machine.
  const auto before = std::chrono::steady_clock::now();
  deflater.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(ParallelDeflate, ReadFailureIsReturned) {
  int calls = 0;
  DeflateSettings settings;
  settings.piece_size = 1000;
  settings.workers = 2;
  ParallelDeflater deflater(
      [&](unsigned char* buffer, size_t room) -> tkfd::Result<size_t> {
        // Three reads succeed and the fourth fails. The very first `next()` must already return
        // the failure, although earlier input was read without trouble.
        if (++calls > 3) return tkfd::IoError::from_errno(EIO);
        std::memset(buffer, 'a', room);
        return room;
      },
      settings);
  auto bytes = deflater.next();
  ASSERT_FALSE(static_cast<bool>(bytes));
}

TEST(ParallelDeflate, BlockWalkRefusesBrokenStreams) {
  const unsigned char reserved_type[] = {0x07, 0x00};         // final block of type 3
  const unsigned char bad_stored[] = {0x01, 0x05, 0x00, 0x00, 0x00};  // length without its complement
  // The length of 5 and its complement agree, but only one of the five bytes is there.
  const unsigned char cut_short[] = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'};
  EXPECT_FALSE(tkfd::find_last_block(reserved_type));
  EXPECT_FALSE(tkfd::find_last_block(bad_stored));
  EXPECT_FALSE(tkfd::find_last_block(cut_short));
  auto empty_fixed = tkfd::find_last_block(tkfd::kFinalBlock);
  ASSERT_TRUE(empty_fixed);
  EXPECT_EQ(empty_fixed->start_bit, 0u);
  // Three header bits and the seven-bit end-of-block code of the fixed table make 10. The end is
  // counted in bits and leaves out the padding up to the next whole byte.
  EXPECT_EQ(empty_fixed->end_bit, 10u);
}

}  // namespace

// Deflating on every core: the input is cut into pieces, each piece is
// deflated on its own by libdeflate on a pool of worker threads, and the
// pieces are joined, in order, into one raw deflate stream with the CRC-32
// of the whole input. These workers are the only threads the library starts.
//
// How the pieces join: libdeflate ends every stream it makes with a block
// marked final. Walking the blocks of a deflated piece finds that last block;
// its final bit is cleared, and an empty stored block is put after it, which
// brings the stream to a byte boundary. The next piece then starts on a byte
// of its own, as the first block of a stream does. A piece that does not
// shrink goes in as stored blocks (ending on a byte boundary by themselves),
// and after the last piece comes an empty final block with fixed codes.
// Each piece is deflated without the window of the piece before it, which
// costs a few hundred bytes per piece at most.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "tkfd/result.hpp"

struct libdeflate_compressor;

namespace tkfd {

// The level new data is deflated at, chosen from save_bench's figures for
// 128 MiB against zip -6, in 2 MiB pieces: level 5 makes 0.969 of zip's size
// on a text log and 0.998 on binaries, level 6 0.959 and 0.992 but deflates
// about a third slower, and level 4 is larger than zip on both (1.09, 1.02).
// Random bytes are stored at any level.
inline constexpr int kDefaultDeflateLevel = 5;

struct DeflateSettings {
  // libdeflate's level (1-12).
  int level = kDefaultDeflateLevel;
  // Worker threads; 0 for one per core (std::thread::hardware_concurrency).
  unsigned workers = 0;
  // The input each worker deflates at a time. Every piece starts without the
  // window of the one before: on C headers 1 MiB pieces make 0.5% more than
  // one whole stream, 2 MiB ones 0.25%.
  size_t piece_size = size_t{2} << 20;
  // Pieces read or deflated but not yet taken, per worker: what bounds the
  // memory (about twice this many pieces' worth), whatever the input's size.
  unsigned pieces_per_worker = 2;
};

// Leaves new elements uninitialised where a vector would zero them: a piece's
// buffer is grown to the largest deflated size before every piece, and
// libdeflate writes over it, so zeroing it would only cost a pass over it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// One deflated piece, for deflate_piece and its tests.
struct DeflatedPiece {
  // Deflate blocks ending on a byte boundary, none final.
  std::vector<unsigned char, UninitialisedAllocator<unsigned char>> bytes;
  bool stored = false;               // true when the piece went in as stored blocks
};

// Where the last block of a complete raw deflate stream starts, and where the
// stream ends, in bits from the start of `stream`; nullopt when the blocks do
// not decode. Reads no further than `stream`.
struct LastBlock {
  uint64_t start_bit = 0;
  uint64_t end_bit = 0;
};
std::optional<LastBlock> find_last_block(std::span<const unsigned char> stream);

// Deflates `input` (not empty) into `piece` with `compressor` (stored
// without one), as blocks that may be followed by more. The bytes vector keeps its capacity between calls.
void deflate_piece(libdeflate_compressor* compressor, std::span<const unsigned char> input, DeflatedPiece& piece);

// The bytes that end a joined stream: an empty final block with fixed codes.
inline constexpr unsigned char kFinalBlock[2] = {0x03, 0x00};

class ParallelDeflater {
 public:
  // Fills up to `room` bytes of the buffer with the next input; 0 at its end.
  using Reader = std::function<Result<size_t>(unsigned char* buffer, size_t room)>;

  ParallelDeflater(Reader read, DeflateSettings settings = {});
  // Stops the workers and waits for them: each finishes at most the piece it
  // is deflating.
  ~ParallelDeflater();
  ParallelDeflater(const ParallelDeflater&) = delete;
  ParallelDeflater& operator=(const ParallelDeflater&) = delete;

  // The next bytes of the joined stream, valid until the next call; empty
  // once the stream is complete.
  Result<std::span<const unsigned char>> next();

  // Of the input read so far, and (once next() has returned empty) of all of it.
  uint64_t input_size() const { return input_size_; }
  // CRC-32 of the input whose deflated bytes next() has returned.
  uint32_t crc() const { return crc_; }
  // Worker threads running (0 while the input has not filled a piece).
  size_t workers_started() const { return threads_.size(); }

 private:
  struct Piece;
  Result<bool> read_piece();
  void start_workers();
  void work();
  static void deflate_job(libdeflate_compressor* compressor, Piece& piece);

  Reader read_;
  DeflateSettings settings_;
  unsigned worker_count_ = 1;
  bool input_done_ = false;
  bool finished_ = false;
  bool front_taken_ = false;
  uint64_t input_size_ = 0;
  uint32_t crc_ = 0;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable piece_done_;
  bool stopping_ = false;
  std::deque<Piece*> pending_;                  // read, waiting for a worker
  std::deque<std::unique_ptr<Piece>> in_order_;  // every piece not yet taken, oldest first
  std::vector<std::unique_ptr<Piece>> spare_;    // taken pieces, kept for their buffers
  std::vector<std::thread> threads_;
  libdeflate_compressor* own_compressor_ = nullptr;  // for deflating here when no worker could start
};

}  // namespace tkfd

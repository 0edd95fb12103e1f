#include "parallel_deflate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <system_error>
#include <zlib.h>

#include <isa-l/crc.h>
#include <libdeflate.h>

namespace tkfd {

namespace {

// Reads a deflate stream's bits, least significant first. A read past the
// end yields zero bits and marks the reader overrun, which callers check once
// per block or symbol.
class BitReader {
 public:
  explicit BitReader(std::span<const unsigned char> bytes) : bytes_(bytes), size_bits_(uint64_t{bytes.size()} * 8) {}

  // The next `n` bits (n <= 32) without consuming them.
  uint32_t peek(unsigned n) const {
    const uint64_t byte = pos_ >> 3;
    uint64_t word = 0;
    if (byte + 8 <= bytes_.size()) {
      std::memcpy(&word, bytes_.data() + byte, 8);
    } else if (byte < bytes_.size()) {
      std::memcpy(&word, bytes_.data() + byte, bytes_.size() - byte);
    }
    word >>= (pos_ & 7);
    return static_cast<uint32_t>(word & ((uint64_t{1} << n) - 1));
  }
  // Whether a whole 64-bit word can be read at the current byte, and that
  // word shifted to the current bit: at least 57 bits, as many as a literal
  // or a whole match with its extra bits (48 at most) take.
  bool has_word() const { return (pos_ >> 3) + 8 <= bytes_.size(); }
  uint64_t word() const {
    uint64_t w;
    std::memcpy(&w, bytes_.data() + (pos_ >> 3), 8);
    return w >> (pos_ & 7);
  }
  void skip(uint64_t n) { pos_ += n; }
  uint32_t bits(unsigned n) {
    const uint32_t v = peek(n);
    pos_ += n;
    return v;
  }
  void align() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
  bool overrun() const { return pos_ > size_bits_; }
  uint64_t pos() const { return pos_; }

 private:
  std::span<const unsigned char> bytes_;
  uint64_t size_bits_;
  uint64_t pos_ = 0;
};

// A canonical Huffman code as a table indexed by the next kPrimaryBits bits,
// small enough to stay in the first-level cache while a piece's blocks are
// walked: an entry is the symbol times 16 plus its code length, or, for the
// few codes longer than kPrimaryBits, a link to a second table indexed by the
// bits after them; 0 for bit patterns that start no code.
class HuffmanTable {
 public:
  bool build(const uint8_t* lengths, size_t count) {
    std::array<uint16_t, 16> per_length{};
    max_length_ = 0;
    for (size_t i = 0; i < count; ++i) {
      if (lengths[i] > 15) return false;
      ++per_length[lengths[i]];
      max_length_ = std::max<unsigned>(max_length_, lengths[i]);
    }
    primary_.fill(0);
    secondary_.clear();
    if (max_length_ == 0) return true;
    per_length[0] = 0;
    // Over-subscribed codes do not decode; incomplete ones leave 0 entries.
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      left = left * 2 - per_length[len];
      if (left < 0) return false;
    }
    std::array<uint32_t, 16> next_code{};
    uint32_t code = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      code = (code + per_length[len - 1]) << 1;
      next_code[len] = code;
    }
    // Every second table is as large as the longest code needs.
    second_bits_ = max_length_ > kPrimaryBits ? max_length_ - kPrimaryBits : 0;
    for (size_t symbol = 0; symbol < count; ++symbol) {
      const unsigned len = lengths[symbol];
      if (len == 0) continue;
      uint32_t c = next_code[len]++;
      // Codes are sent most significant bit first, so the tables, indexed by
      // bits as they arrive, hold them reversed.
      uint32_t reversed = 0;
      for (unsigned b = 0; b < len; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1);
      const auto entry = static_cast<uint32_t>(symbol << 4 | len);
      if (len <= kPrimaryBits) {
        for (uint32_t i = reversed; i < kPrimarySize; i += uint32_t{1} << len) primary_[i] = entry;
        continue;
      }
      // A code that is not over-subscribed shares its first kPrimaryBits
      // bits only with other long codes: the slot is free or a link.
      uint32_t& slot = primary_[reversed & (kPrimarySize - 1)];
      if (slot == 0) {
        slot = kLink | static_cast<uint32_t>(secondary_.size()) << 4;
        secondary_.resize(secondary_.size() + (size_t{1} << second_bits_), 0);
      }
      const uint32_t base = (slot & ~kLink) >> 4;
      for (uint32_t i = reversed >> kPrimaryBits; i < (uint32_t{1} << second_bits_); i += uint32_t{1} << (len - kPrimaryBits))
        secondary_[base + i] = entry;
    }
    return true;
  }

  // The entry for the code at the start of `bits` (at least 15 of them):
  // the symbol times 16 plus the code's length, or 0 when they start none.
  uint32_t lookup(uint64_t bits) const {
    if (max_length_ == 0) return 0;
    const uint32_t entry = primary_[bits & (kPrimarySize - 1)];
    if (!(entry & kLink)) return entry;
    return secondary_[((entry & ~kLink) >> 4) + ((bits >> kPrimaryBits) & ((uint32_t{1} << second_bits_) - 1))];
  }

  // The next symbol, or -1 when the bits start no code.
  int decode(BitReader& in) const {
    const uint32_t entry = lookup(in.peek(15));
    if (entry == 0) return -1;
    in.skip(entry & 15);
    return static_cast<int>(entry >> 4);
  }

 private:
  static constexpr unsigned kPrimaryBits = 10;
  static constexpr uint32_t kPrimarySize = uint32_t{1} << kPrimaryBits;
  static constexpr uint32_t kLink = uint32_t{1} << 31;
  std::array<uint32_t, kPrimarySize> primary_{};
  std::vector<uint32_t> secondary_;
  unsigned max_length_ = 0;
  unsigned second_bits_ = 0;
};

constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

bool read_dynamic_tables(BitReader& in, HuffmanTable& literals, HuffmanTable& distances) {
  const unsigned literal_count = in.bits(5) + 257;
  const unsigned distance_count = in.bits(5) + 1;
  const unsigned length_code_count = in.bits(4) + 4;
  if (literal_count > 286 || distance_count > 30) return false;
  uint8_t length_lengths[19] = {};
  for (unsigned i = 0; i < length_code_count; ++i) length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.bits(3));
  HuffmanTable lengths_code;
  if (!lengths_code.build(length_lengths, 19)) return false;
  uint8_t lengths[286 + 30] = {};
  const unsigned total = literal_count + distance_count;
  unsigned i = 0;
  while (i < total) {
    const int symbol = lengths_code.decode(in);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.bits(2);
    } else if (symbol == 17) {
      repeat = 3 + in.bits(3);
    } else {
      repeat = 11 + in.bits(7);
    }
    if (i + repeat > total) return false;
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // a block must be able to end
  return literals.build(lengths, literal_count) && distances.build(lengths + literal_count, distance_count);
}

void fixed_tables(HuffmanTable& literals, HuffmanTable& distances) {
  uint8_t lengths[288];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  literals.build(lengths, 288);
  uint8_t distance_lengths[30];
  std::fill(distance_lengths, distance_lengths + 30, 5);
  distances.build(distance_lengths, 30);
}

unsigned length_extra_bits(unsigned symbol) { return symbol < 265 || symbol == 285 ? 0 : (symbol - 261) / 4; }
unsigned distance_extra_bits(unsigned symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// Skips the symbols of a compressed block up to and including its end. This
// walk reads every piece a save deflates, so away from the stream's end it
// takes each literal or whole match from one read of 64 bits.
bool skip_symbols(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances) {
  while (in.has_word()) {
    const uint64_t bits = in.word();
    const uint32_t literal = literals.lookup(bits);
    if (literal == 0) return false;
    const unsigned symbol = literal >> 4;
    unsigned used = literal & 15;
    if (symbol < 256) {
      in.skip(used);
      continue;
    }
    if (symbol == 256) {
      in.skip(used);
      return true;
    }
    if (symbol > 285) return false;
    used += length_extra_bits(symbol);
    const uint32_t distance = distances.lookup(bits >> used);
    if (distance == 0 || (distance >> 4) > 29) return false;
    used += (distance & 15) + distance_extra_bits(distance >> 4);
    in.skip(used);
  }
  for (;;) {
    const int symbol = literals.decode(in);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    in.skip(length_extra_bits(static_cast<unsigned>(symbol)));
    const int distance = distances.decode(in);
    if (distance < 0 || distance > 29) return false;
    in.skip(distance_extra_bits(static_cast<unsigned>(distance)));
  }
}

// Appends `input` as stored blocks, none final.
void append_stored(std::span<const unsigned char> input, decltype(DeflatedPiece::bytes)& out) {
  size_t at = 0;
  while (at < input.size()) {
    const size_t n = std::min<size_t>(input.size() - at, 65535);
    const unsigned char header[5] = {0x00, static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                     static_cast<unsigned char>(~n), static_cast<unsigned char>(~n >> 8)};
    out.insert(out.end(), header, header + 5);
    out.insert(out.end(), input.begin() + static_cast<ptrdiff_t>(at), input.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  }
}

size_t stored_size(size_t n) { return n + 5 * ((n + 65534) / 65535); }

// Whether every byte value is about equally common in `input`, as in random or
// already compressed data. Huffman codes cannot shrink such bytes, and the
// repeats deflate could find in them are as rare as in random bytes, so they
// are stored without spending a deflate on them. Small inputs are always
// tried: their counts say too little.
bool looks_incompressible(std::span<const unsigned char> input) {
  if (input.size() < (size_t{1} << 18)) return false;
  // Four tables, so that runs of one byte value do not wait on one counter.
  std::array<std::array<uint32_t, 256>, 4> counts{};
  size_t i = 0;
  for (; i + 4 <= input.size(); i += 4) {
    ++counts[0][input[i]];
    ++counts[1][input[i + 1]];
    ++counts[2][input[i + 2]];
    ++counts[3][input[i + 3]];
  }
  for (; i < input.size(); ++i) ++counts[0][input[i]];
  const double n = static_cast<double>(input.size());
  double bits = 0;  // entropy of the byte distribution, in bits per byte
  for (size_t v = 0; v < 256; ++v) {
    const double c = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
    if (c > 0) bits -= c / n * std::log2(c / n);
  }
  // Random bytes come within 0.001 bit of 8 from 256 KiB on; text and
  // machine code stay far below.
  return bits > 7.998;
}

}  // namespace

std::optional<LastBlock> find_last_block(std::span<const unsigned char> stream) {
  BitReader in(stream);
  HuffmanTable literals, distances;
  for (;;) {
    const uint64_t start = in.pos();
    const bool final = in.bits(1) != 0;
    const uint32_t type = in.bits(2);
    if (type == 0) {
      in.align();
      const uint32_t length = in.bits(16);
      const uint32_t complement = in.bits(16);
      if ((length ^ 0xFFFF) != complement) return std::nullopt;
      in.skip(uint64_t{length} * 8);
    } else if (type == 1 || type == 2) {
      if (type == 1) {
        fixed_tables(literals, distances);
      } else if (!read_dynamic_tables(in, literals, distances)) {
        return std::nullopt;
      }
      if (!skip_symbols(in, literals, distances)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (final) return LastBlock{start, in.pos()};
  }
}

void deflate_piece(libdeflate_compressor* compressor, std::span<const unsigned char> input, DeflatedPiece& piece) {
  auto& out = piece.bytes;
  if (!compressor || looks_incompressible(input)) {
    out.clear();
    append_stored(input, out);
    piece.stored = true;
    return;
  }
  // Room for what libdeflate may make, the empty stored block that ends the
  // piece, and the slack the block walk reads ahead into.
  const size_t bound = libdeflate_deflate_compress_bound(compressor, input.size());
  out.resize(bound + 16);
  const size_t made = libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), bound);
  if (made > 0) {
    std::optional<LastBlock> last = find_last_block(std::span(out.data(), made));
    if (last) {
      // Three bits of an empty stored block's header, then up to the byte.
      const uint64_t header_end = last->end_bit + 3;
      const size_t joined = static_cast<size_t>((header_end + 7) / 8) + 4;
      if (joined < stored_size(input.size())) {
        out[last->start_bit / 8] &= static_cast<unsigned char>(~(1u << (last->start_bit % 8)));
        const size_t end_byte = static_cast<size_t>(last->end_bit / 8);
        out[end_byte] &= static_cast<unsigned char>((1u << (last->end_bit % 8)) - 1);
        std::fill(out.begin() + static_cast<ptrdiff_t>(end_byte) + 1, out.begin() + static_cast<ptrdiff_t>(joined), 0);
        out[joined - 2] = 0xFF;
        out[joined - 1] = 0xFF;
        out.resize(joined);
        piece.stored = false;
        return;
      }
    }
  }
  out.clear();
  append_stored(input, out);
  piece.stored = true;
}

struct ParallelDeflater::Piece {
  std::vector<unsigned char> input;
  size_t size = 0;
  DeflatedPiece deflated;
  uint32_t crc = 0;
  bool done = false;
};

ParallelDeflater::ParallelDeflater(Reader read, DeflateSettings settings)
    : read_(std::move(read)), settings_(settings) {
  settings_.level = std::clamp(settings_.level, 1, 12);
  settings_.piece_size = std::max<size_t>(settings_.piece_size, 1);
  settings_.pieces_per_worker = std::max(settings_.pieces_per_worker, 1u);
  worker_count_ = settings_.workers ? settings_.workers : std::max(1u, std::thread::hardware_concurrency());
}

ParallelDeflater::~ParallelDeflater() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.clear();
  }
  work_ready_.notify_all();
  for (auto& t : threads_) t.join();
  if (own_compressor_) libdeflate_free_compressor(own_compressor_);
}

void ParallelDeflater::deflate_job(libdeflate_compressor* compressor, Piece& piece) {
  const std::span<const unsigned char> input(piece.input.data(), piece.size);
  piece.crc = crc32_gzip_refl(0, input.data(), input.size());
  deflate_piece(compressor, input, piece.deflated);
}

void ParallelDeflater::work() {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(settings_.level);
  for (;;) {
    std::unique_lock lock(mutex_);
    work_ready_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (stopping_) break;
    Piece* piece = pending_.front();
    pending_.pop_front();
    lock.unlock();
    deflate_job(compressor, *piece);
    lock.lock();
    piece->done = true;
    piece_done_.notify_all();
  }
  if (compressor) libdeflate_free_compressor(compressor);
}

void ParallelDeflater::start_workers() {
  // The workers take no signals meant for the program: a handler that must
  // see the program's files in a known state runs on the thread that
  // arranged for it, never on a worker. Faults still reach the worker.
  sigset_t all, previous;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, fault);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  for (unsigned i = 0; i < worker_count_; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers, or none: the pieces are then deflated here
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

Result<bool> ParallelDeflater::read_piece() {
  std::unique_ptr<Piece> piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  } else {
    piece = std::make_unique<Piece>();
  }
  piece->input.resize(settings_.piece_size);
  size_t filled = 0;
  while (filled < piece->input.size()) {
    TKFD_ASSIGN_OR_RETURN(const size_t n, read_(piece->input.data() + filled, piece->input.size() - filled));
    if (n == 0) {
      input_done_ = true;
      break;
    }
    filled += n;
  }
  input_size_ += filled;
  if (filled == 0) {
    spare_.push_back(std::move(piece));
    return false;
  }
  piece->size = filled;
  piece->done = false;
  // A short input is deflated without starting a single thread.
  if (threads_.empty() && !input_done_) start_workers();
  std::lock_guard lock(mutex_);
  pending_.push_back(piece.get());
  in_order_.push_back(std::move(piece));
  work_ready_.notify_one();
  return true;
}

Result<std::span<const unsigned char>> ParallelDeflater::next() {
  if (front_taken_) {
    spare_.push_back(std::move(in_order_.front()));
    in_order_.pop_front();
    front_taken_ = false;
  }
  const size_t in_flight = size_t{worker_count_} * settings_.pieces_per_worker;
  while (!input_done_ && in_order_.size() < in_flight) {
    TKFD_ASSIGN_OR_RETURN(const bool more, read_piece());
    if (!more) break;
  }
  if (in_order_.empty()) {
    if (finished_) return std::span<const unsigned char>();
    finished_ = true;
    return std::span<const unsigned char>(kFinalBlock, sizeof kFinalBlock);
  }
  Piece& front = *in_order_.front();
  {
    std::unique_lock lock(mutex_);
    if (threads_.empty()) {
      // No worker: deflate the pieces here, in order.
      lock.unlock();
      if (!own_compressor_) own_compressor_ = libdeflate_alloc_compressor(settings_.level);
      lock.lock();
      pending_.pop_front();
      lock.unlock();
      deflate_job(own_compressor_, front);
      lock.lock();
      front.done = true;
    }
    piece_done_.wait(lock, [&] { return front.done; });
  }
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, front.crc, static_cast<z_off_t>(front.size)));
  front_taken_ = true;
  return std::span<const unsigned char>(front.deflated.bytes);
}

}  // namespace tkfd

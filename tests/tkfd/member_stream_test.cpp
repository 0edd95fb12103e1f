// The payload stream's decoder against Python's zipfile, on payloads made by
// real tools and by zlib at the decoder's edges, and its bound by the
// member's declared size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support.hpp"
#include "tkfd/container.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;

// Its length, 22 bytes, also enters the header offsets computed in container_with_raw_payload.
const std::string kMeta = "tuckfold.metadata.toml";

uint32_t crc_of(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Compressible text with some variety, so that deflate makes real Huffman codes.
std::string text(size_t size, uint32_t seed = 7) {
  std::string out;
  out.reserve(size);
  uint32_t state = seed;
  while (out.size() < size) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same text on each run. The
    // characters are taken from the higher bits, since the lowest bits of such a generator repeat
    // after very few steps.
    state = state * 1103515245u + 12345u;
    out += static_cast<char>('a' + (state >> 16) % 11);
    if ((state >> 8) % 53 == 0) out += '\n';
  }
  // A round can add a letter and a newline, so the loop may overshoot by one byte; this trims it
  // to the exact size.
  out.resize(size);
  return out;
}

// Bytes deflate cannot shrink, which zlib writes as stored blocks.
std::string noise(size_t size) {
  std::string out(size, '\0');
  // The start value must not be zero: shifts and exclusive-ors would keep a zero state at zero for
  // good.
  uint32_t state = 2463534242u;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return out;
}

// A raw deflate stream of `data`, flushed with `flush` after every `piece`
// bytes (a full flush ends a block there and starts a new one).
std::string deflate_raw(const std::string& data, int level, int strategy, size_t piece, int flush) {
  // Negative window bits ask zlib for raw deflate without its own header and trailer, which is the
  // form a ZIP member holds.
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::string out;
  Bytef buffer[1 << 16];
  size_t at = 0;
  // The body runs once even for empty data, so an empty input still yields a complete, finished
  // stream. For data that is not empty `piece` must be above zero, or `at` would never advance.
  do {
    const size_t n = std::min(piece, data.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    // Only the last piece finishes the stream. With 300000 bytes in pieces of 100, the first 2999
    // calls use `flush` and the 3000th uses Z_FINISH.
    const int mode = at == data.size() ? Z_FINISH : flush;
    // A full output buffer means that zlib may hold more, so the same mode is repeated until some
    // room is left over. Moving on sooner could lose output of this piece.
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, mode);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  } while (at < data.size());
  deflateEnd(&z);
  return out;
}

// A container whose payload "p.bin" holds `raw` as its data under `method`,
// declaring `size` bytes with checksum `crc`.
std::string container_with_raw_payload(const std::string& raw, uint16_t method, uint32_t size, uint32_t crc) {
  // The member is left as stored while the archive is built, so `raw` goes in unchanged. Size and
  // checksum are set by hand and may contradict the data, which is what the length tests need.
  ZipMember payload = file_member("p.bin", raw);
  payload.declared_size = size;
  payload.crc = crc;
  std::string zip = build_zip({file_member(kMeta, metadata_text("p.bin")), payload});
  // The builder stores what it is given; the method is relabelled after.
  const size_t end = end_record_offset(zip);
  // Bytes 16 to 19 of the end record hold the central directory's offset, lowest byte first. The
  // top byte is widened before its shift, so that a value of 128 or more does not overflow int.
  const size_t first_central = static_cast<uint8_t>(zip[end + 16]) | static_cast<uint8_t>(zip[end + 17]) << 8 |
                               static_cast<uint8_t>(zip[end + 18]) << 16 |
                               static_cast<size_t>(static_cast<uint8_t>(zip[end + 19])) << 24;
  // The payload's entry follows the metadata's, which takes 46 fixed bytes plus the 22 of its
  // name, 68 in all. This holds only while the builder adds no extra field or comment to that
  // entry.
  const size_t central = first_central + 46 + kMeta.size();
  // The metadata member starts the file: a 30-byte local header, the name, then its text stored as
  // it is. Compressing the metadata or adding an extra field would shift the payload's header and
  // break this sum.
  const size_t local = 30 + kMeta.size() + metadata_text("p.bin").size();
  // The method stands in both headers, at offset 10 in the central entry and 8 in the local one;
  // both are changed so that they agree.
  put16(zip, central + 10, method);
  put16(zip, local + 8, method);
  return zip;
}

// Size and checksum come from the original data even when `compressed` has been cut short, so a
// truncated stream still declares what it ought to have held.
std::string deflated_payload(const std::string& data, const std::string& compressed) {
  return container_with_raw_payload(compressed, 8, static_cast<uint32_t>(data.size()), crc_of(data));
}

// What a reader of the payload stream gets: every byte, or the failure.
struct StreamRead {
  std::string bytes;
  std::string failure;  // empty when the stream ended cleanly
};

// Failures before the first read carry a "cannot open" prefix, so they cannot be mistaken for one
// of the stream. When a read fails, the bytes handed out before it are kept along with the
// message, which lets a test check how far the stream got.
StreamRead read_payload(const std::string& path, size_t piece) {
  StreamRead r;
  auto file = tkfd::File::open_read(path);
  if (!file) return {"", "cannot open: " + file.error().message()};
  auto container = tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
  if (!container) return {"", "cannot open: " + container.error().message()};
  auto stream = container->open_payload();
  if (!stream) return {"", "cannot open payload: " + stream.error().message()};
  std::string buffer(piece, '\0');
  for (;;) {
    auto n = stream->read(buffer.data(), piece);
    if (!n) {
      r.failure = n.error().message();
      // A failure is final.
      auto again = stream->read(buffer.data(), piece);
      // A second read has to fail with the same message. If it does not, the suffix spoils the
      // text, and the caller's comparison fails.
      if (again.ok() || again.error().message() != r.failure) r.failure += " (not repeated)";
      return r;
    }
    // A read of zero bytes is the clean end, and `failure` stays empty.
    if (*n == 0) return r;
    r.bytes.append(buffer.data(), *n);
  }
}

// Python's zipfile as the judge, run once for every case: for each
// container and member name, the payload's bytes (into the file given) and
// the checksum it verified, or the name of the exception it raised.
const char* kOracle = R"(import sys, zipfile
args = sys.argv[1:]
for path, name, out in zip(args[0::3], args[1::3], args[2::3]):
    z = zipfile.ZipFile(path)
    info = z.getinfo(name)
    try:
        data = z.read(info)
    except Exception as e:
        print('error ' + type(e).__name__)
        continue
    open(out, 'wb').write(data)
    print('%08x' % info.CRC)
)";

struct Judged {
  std::string verdict;  // the checksum in hex, or "error ..."
  std::string bytes;
};

struct ToJudge {
  std::string path;
  std::string name;
};

// Each file adds three arguments: container, member name and output path. The script answers with
// one line per file in the same order, so result i belongs to files[i]. A failed member read is
// caught and printed, but an archive that cannot be opened ends the script and fails the status
// check.
std::vector<Judged> python_reads(const TempDir& dir, const std::vector<ToJudge>& files) {
  write_file(dir / "oracle.py", kOracle);
  std::string command = "python3 " + sh(dir / "oracle.py");
  for (size_t i = 0; i < files.size(); ++i) {
    command += " " + sh(files[i].path) + " " + sh(files[i].name) + " " + sh(dir / ("judged" + std::to_string(i)));
  }
  std::string out;
  EXPECT_EQ(run(command, &out), 0) << out;
  std::vector<Judged> judged;
  size_t at = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const size_t end = out.find('\n', at);
    Judged j{out.substr(at, end - at), ""};
    at = end == std::string::npos ? end : end + 1;
    // The script writes no output file for a member it could not read, so `bytes` stays empty
    // there.
    if (!j.verdict.starts_with("error")) j.bytes = read_file(dir / ("judged" + std::to_string(i)));
    judged.push_back(std::move(j));
  }
  return judged;
}

std::string hex(uint32_t v) {
  // Eight digits and the closing NUL. The zero padding and lower case match the script's own %08x,
  // as the two are compared as text.
  char s[9];
  std::snprintf(s, sizeof s, "%08x", v);
  return s;
}

// A container made in `dir` by a shell command from the files
// tuckfold.metadata.toml and `name` (holding `data`), as out.zip.
std::function<std::string(const TempDir&)> made_by(std::string command, std::string name, std::string data) {
  // Everything is captured by copy because the function runs later, when the test walks its table.
  return [=](const TempDir& dir) {
    write_file(dir / kMeta, metadata_text(name));
    write_file(dir / name, data);
    std::string out;
    // Both zip and 7z add to an archive that already exists, hence the removal first. Working
    // inside the directory gives the members bare names.
    EXPECT_EQ(run("cd " + sh(dir.path()) + " && rm -f out.zip && " + command, &out), 0) << command << "\n" << out;
    return read_file(dir / "out.zip");
  };
}

// Wraps a finished archive in the same signature as made_by, so that both kinds fit one table; the
// directory goes unused.
std::function<std::string(const TempDir&)> bytes(std::string zip) {
  return [zip = std::move(zip)](const TempDir&) { return zip; };
}

// All containers are built first, Python judges them in one run, and then each is read through our
// stream at two read sizes. Where Python succeeds, the bytes and the checksum must agree; where it
// fails, our own message must be the one in the table.
TEST(MemberStream, DecodesWhatPythonsZipfileReads) {
  const std::string big_text = text(2 * 1024 * 1024 + 3);
  const std::string small_text = text(300000, 99);
  // Noise between two runs of text makes the compressor switch from coded blocks to stored ones
  // and back within a single stream.
  const std::string mixed = text(100000) + noise(150000) + text(70000, 3);
  const std::string cut_whole = deflate_raw(big_text, 6, Z_DEFAULT_STRATEGY, big_text.size(), Z_NO_FLUSH);
  // Through the pipe to cat the output cannot seek, so zipfile cannot go back to fill in sizes and
  // checksum, and puts them in a descriptor after the data.
  const std::string dd_script =
      "python3 -c \"import sys, zipfile\n"
      "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.write('tuckfold.metadata.toml')\n  z.write('dd.txt')\" | cat > out.zip";

  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> container;
    std::string name;  // the payload member's name
    // Left empty for a case that should read cleanly. If Python then fails on it, our stream's
    // failure is compared with the empty string.
    const char* failure = "";  // our failure where Python fails too
  };
  auto stored = [](std::string data) { return bytes(simple_container("p.bin", data)); };
  // Here build_zip does the compressing, told by method 8, unlike deflated_payload, which is given
  // a finished stream.
  auto deflated = [](std::string data) {
    ZipMember m = file_member("p.bin", data);
    m.method = 8;
    return bytes(build_zip({file_member(kMeta, metadata_text("p.bin")), m}));
  };
  // Sizes of 65535, 65536 and 65537 bytes straddle the 64 KiB mark for both methods. The flushed
  // streams pack thousands of block ends into one member, and the two cut ones lose half of the
  // stream or just its last byte, with the same failure expected.
  const std::vector<Case> cases = {
      {"empty, stored", stored(""), "p.bin"},
      {"empty, deflated", deflated(""), "p.bin"},
      {"one byte, stored", stored("x"), "p.bin"},
      {"one byte, deflated", deflated("x"), "p.bin"},
      {"stored, one byte short of 64 KiB", stored(text(65535)), "p.bin"},
      {"stored, 64 KiB", stored(text(65536)), "p.bin"},
      {"stored, one byte past 64 KiB", stored(text(65537)), "p.bin"},
      {"deflated, one byte short of 64 KiB", deflated(text(65535)), "p.bin"},
      {"deflated, 64 KiB", deflated(text(65536)), "p.bin"},
      {"deflated, one byte past 64 KiB", deflated(text(65537)), "p.bin"},
      {"deflate of stored blocks between coded ones", bytes(deflated_payload(mixed, deflate_raw(mixed, 6, Z_DEFAULT_STRATEGY, mixed.size(), Z_NO_FLUSH))), "p.bin"},
      {"many small blocks, full flush every 100 bytes",
       bytes(deflated_payload(small_text, deflate_raw(small_text, 6, Z_DEFAULT_STRATEGY, 100, Z_FULL_FLUSH))), "p.bin"},
      {"many small fixed-Huffman blocks with empty stored blocks between",
       bytes(deflated_payload(small_text, deflate_raw(small_text, 9, Z_FIXED, 37, Z_SYNC_FLUSH))), "p.bin"},
      {"zip -9, dynamic Huffman over several input buffers",
       made_by("zip -q -9 out.zip tuckfold.metadata.toml big.txt", "big.txt", big_text), "big.txt"},
      {"7z deflate", made_by("7z a -tzip -mm=Deflate -mx=9 -bso0 -bsp0 out.zip tuckfold.metadata.toml seven.txt",
                             "seven.txt", small_text),
       "seven.txt"},
      {"data descriptor (written to a pipe)", made_by(dd_script, "dd.txt", small_text), "dd.txt"},
      {"deflate stream cut off half way",
       bytes(deflated_payload(big_text, cut_whole.substr(0, cut_whole.size() / 2))), "p.bin",
       "i/o error: the member's compressed data is corrupt"},
      {"deflate stream missing its last byte",
       bytes(deflated_payload(big_text, cut_whole.substr(0, cut_whole.size() - 1))), "p.bin",
       "i/o error: the member's compressed data is corrupt"},
  };
  TempDir dir;
  std::vector<ToJudge> files;
  for (size_t i = 0; i < cases.size(); ++i) {
    // A fresh directory for each case keeps one command's files out of the next. It may go at the
    // end of the round, since the archive has been copied to `path` by then.
    TempDir work;
    const std::string path = dir / ("c" + std::to_string(i) + ".tkfd");
    write_file(path, cases[i].container(work));
    files.push_back({path, cases[i].name});
  }
  const std::vector<Judged> python = python_reads(dir, files);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // 4093 is odd, so reads drift against buffers sized in powers of two, while 65536 takes the
    // smaller payloads whole in one call.
    for (size_t piece : {size_t{4093}, size_t{65536}}) {
      SCOPED_TRACE("read " + std::to_string(piece) + " bytes at a time");
      const StreamRead ours = read_payload(files[i].path, piece);
      if (python[i].verdict.starts_with("error")) {
        EXPECT_EQ(ours.failure, c.failure) << "Python: " << python[i].verdict;
        continue;
      }
      ASSERT_EQ(ours.failure, "") << "Python: " << python[i].verdict;
      // Compared as a bool so that a mismatch prints two sizes and not megabytes of content.
      EXPECT_TRUE(ours.bytes == python[i].bytes) << "sizes " << ours.bytes.size() << " and " << python[i].bytes.size();
      EXPECT_EQ(hex(crc_of(ours.bytes)), python[i].verdict);
    }
  }
}

// A deflate stream of `size` zero bytes, compressed a piece at a time.
std::string deflated_zeros(size_t size) {
  // Without flushes the pieces do not end blocks; they only split the input, so 64 MiB goes in as
  // 64 pieces of 1 MiB.
  return deflate_raw(std::string(size, '\0'), 1, Z_DEFAULT_STRATEGY, size_t{1} << 20, Z_NO_FLUSH);
}

// Both directions of a wrong length are covered. Content that is too long must stop exactly at the
// declared size, and content that is too short must be handed out in full before the failure.
TEST(MemberStream, NeverHandsOutMoreThanTheMemberDeclares) {
  const size_t kBomb = 64u << 20;
  const std::string zeros = std::string(kBomb, '\0');
  const std::string noise_mib = noise(1 << 20);
  const std::string five_k = text(5000);
  struct Case {
    const char* what;
    std::string container;
    size_t handed_out;  // bytes the stream gives before it fails
    std::string failure;
  };
  // The two 1 MiB stored cases differ only in the checksum, taken over everything or over the
  // first 1024 bytes. Both must fail alike, so a checksum that matches does not excuse a wrong
  // length. The bare zeros passed to deflate_raw are zlib's default strategy and no flush.
  const std::vector<Case> cases = {
      {"deflated, inflates far past its size, checksum of everything",
       container_with_raw_payload(deflated_zeros(kBomb), 8, 1024, crc_of(zeros)), 1024,
       "i/o error: the member's content is longer than the 1024 bytes it declares"},
      {"stored, declares 1 KiB, holds 1 MiB", container_with_raw_payload(noise_mib, 0, 1024, crc_of(noise_mib)), 1024,
       "i/o error: the member's content is longer than the 1024 bytes it declares"},
      {"stored, declares 1 KiB, holds 1 MiB, checksum of the declared part",
       container_with_raw_payload(noise_mib, 0, 1024, crc_of(noise_mib.substr(0, 1024))), 1024,
       "i/o error: the member's content is longer than the 1024 bytes it declares"},
      {"stored, one byte declared, two held", container_with_raw_payload("ab", 0, 1, crc_of("a")), 1,
       "i/o error: the member's content is longer than the 1 byte it declares"},
      {"declares nothing, deflates to something", container_with_raw_payload(deflate_raw("abc", 6, 0, 3, 0), 8, 0, 0),
       0, "i/o error: the member's content is longer than the 0 bytes it declares"},
      {"stored, ends short", container_with_raw_payload(five_k.substr(0, 1000), 0, 2048, crc_of(five_k.substr(0, 1000))),
       1000, "i/o error: the member's content ends after 1000 of the 2048 bytes it declares"},
      {"deflated, ends short with a matching checksum",
       container_with_raw_payload(deflate_raw(five_k, 6, 0, 5000, 0), 8, 8000, crc_of(five_k)), 5000,
       "i/o error: the member's content ends after 5000 of the 8000 bytes it declares"},
      {"deflated, declares 1 byte, holds nothing",
       container_with_raw_payload(deflate_raw("", 6, 0, 0, 0), 8, 1, 0), 0,
       "i/o error: the member's content ends after 0 of the 1 byte it declares"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "c.tkfd", c.container);
    // With 1000 at a time the 1024-byte mark falls inside the second read, after 24 more bytes;
    // with 65536 the first read already asks for more than is declared. The count handed out must
    // not depend on this.
    for (size_t piece : {size_t{1000}, size_t{65536}}) {
      SCOPED_TRACE("read " + std::to_string(piece) + " bytes at a time");
      const StreamRead ours = read_payload(dir / "c.tkfd", piece);
      EXPECT_EQ(ours.failure, c.failure);
      EXPECT_EQ(ours.bytes.size(), c.handed_out);
    }
  }
}

}  // namespace

namespace {

// The metadata reader's limit, not the declared size, bounds its stream;
// within the limit, a length other than the declared one still fails.
TEST(MemberStream, MetadataLongerThanDeclaredButWithinTheLimitFails) {
  TempDir dir;
  const std::string text = metadata_text("p.bin") + "# " + std::string(100, 'x') + "\n";
  ZipMember meta = file_member(kMeta, text);
  // The added comment line alone is 103 bytes, so the real text is longer than 60 whatever
  // metadata_text gives.
  meta.declared_size = 60;
  write_file(dir / "c.tkfd", build_zip({meta, file_member("p.bin", "x")}));
  auto file = tkfd::File::open_read(dir / "c.tkfd");
  ASSERT_TRUE(file.ok());
  auto opened = tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
  // The failure shows up on opening, because open_container already reads the metadata; no payload
  // stream is needed.
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "i/o error: the member's content is longer than the 60 bytes it declares");
}

}  // namespace

/*
 * Builds archives whose unpacked or declared size is far from what they take on disk, and saves
 * each to the given path. The tar writers fill a 512-byte header, checksum it last, and pass it
 * with the contents through a hand-made zstd frame in which long runs of zeros cost a few bytes.
 * One zip writer lets libzip make a valid archive and then overwrites its size fields; the other
 * lays down each record itself around a raw deflate stream. Failures come back as gtest assertion
 * results with their message.
 */
#include "support/bomb_maker.h"

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "support/archive_maker.h"

namespace mv::testing {
namespace {

// Appends the low bytes of v, least significant first, as both zip and zstd store numbers; higher
// bits are dropped. Put(z, 0x04034b50, 4) appends 50 4b 03 04, which reads "PK\x03\x04".
void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

::testing::AssertionResult Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test of the stream, so that a failure to flush the last buffered bytes is
  // reported too.
  out.close();
  if (!out) return ::testing::AssertionFailure() << "cannot write " << path;
  return ::testing::AssertionSuccess();
}

// Writes width - 1 octal digits, padded with zeros, and a NUL: 0644 in a field of 8 becomes
// "0000644". Digits that do not fit are lost at the top, so a field of 12 holds values below 8
// GiB.
void Octal(char* field, size_t width, uint64_t v) {
  std::string digits(width - 1, '0');
  for (size_t i = width - 1; i-- > 0; v >>= 3) digits[i] = static_cast<char>('0' + (v & 7));
  std::memcpy(field, digits.data(), width - 1);
  field[width - 1] = '\0';
}

// A 512-byte tar header: ustar for type '0', the old GNU form for 'S'.
std::string TarHeader(const std::string& name, uint64_t size, char type) {
  std::string h(512, '\0');
  // At most 99 bytes of the name are kept, so the 100-byte field still ends in a NUL.
  std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 99));
  Octal(h.data() + 100, 8, 0644);
  Octal(h.data() + 108, 8, 0);
  Octal(h.data() + 116, 8, 0);
  Octal(h.data() + 124, 12, size);
  Octal(h.data() + 136, 12, 1700000000);
  h[156] = type;
  // Both forms fill the 8 bytes of magic and version. The second literal is split because "\000"
  // would be read as one octal escape.
  if (type == 'S') std::memcpy(h.data() + 257, "ustar  ", 8);
  else std::memcpy(h.data() + 257, "ustar\0" "00", 8);
  return h;
}

// Sums the header with the checksum field itself counted as spaces, so it must run after the last
// change to any other field.
void Checksum(std::string& h) {
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  Octal(h.data() + 148, 7, sum);
  h[155] = ' ';
}

// A zstd frame (RFC 8878) built from raw pieces and runs of zeros: raw blocks for the former,
// run-length blocks for the latter.
class ZstdFrame {
 public:
  // The magic number, a descriptor with no content size or checksum, and a window of 128 KiB, the
  // same as kBlock.
  ZstdFrame() : out_{'\x28', '\xb5', '\x2f', '\xfd', '\x00', '\x38'} {}
  void Raw(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
      const size_t n = std::min(kBlock, bytes.size() - at);
      Block(0, n);
      out_.append(bytes, at, n);
    }
  }
  void Zeros(uint64_t n) {
    for (; n > 0;) {
      const uint64_t piece = std::min<uint64_t>(n, kBlock);
      Block(1, piece);
      // A run-length block stores its byte once, so 128 KiB of zeros take 4 bytes with the block
      // header.
      out_ += '\0';
      n -= piece;
    }
  }
  // Call once, after the last piece: the blocks before it do not carry the last-block flag, so
  // without it the frame has no end.
  std::string Finish() {
    Block(0, 0, true);  // an empty raw block marks the end
    return out_;
  }

 private:
  static constexpr size_t kBlock = 128 * 1024;
  void Block(uint32_t type, uint64_t n, bool last = false) {
    // The 3-byte header holds the last flag in bit 0, the type in bits 1-2 and the size above
    // them: 131072 zeros give 0x100002, stored as 02 00 10.
    Put(out_, (n << 3) | (type << 1) | (last ? 1 : 0), 3);
  }
  std::string out_;
};

std::string RawDeflate(const std::string& in) {
  // Negative window bits leave out the zlib header and trailer, since a zip entry holds a bare
  // deflate stream. deflateBound makes the output large enough for one Z_FINISH call.
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

::testing::AssertionResult WriteSparseTarZst(const std::string& path, const std::string& name, uint64_t realSize) {
  std::string h = TarHeader(name, 512, 'S');
  // realSize must be at least 512, or the subtraction wraps. For 1048576 the piece starts at
  // 1048064, while the header's size field keeps the 512 bytes really stored.
  Octal(h.data() + 386, 12, realSize - 512);  // the one data piece: its offset and length
  Octal(h.data() + 398, 12, 512);
  Octal(h.data() + 483, 12, realSize);
  Checksum(h);
  ZstdFrame z;
  z.Raw(h + std::string(512, 'x'));
  // Two zero blocks of 512 bytes end a tar.
  z.Zeros(1024);
  return Save(path, z.Finish());
}

::testing::AssertionResult WriteZerosTarZst(const std::string& path, const std::string& stem, uint64_t size,
                                            int count) {
  ZstdFrame z;
  for (int i = 0; i < count; ++i) {
    std::string h = TarHeader(count == 1 ? stem : stem + std::to_string(i), size, '0');
    Checksum(h);
    z.Raw(h);
    // Tar data fills whole 512-byte blocks: a size of 1000 takes 1024 bytes, a size of 0 none.
    z.Zeros((size + 511) / 512 * 512);
  }
  z.Zeros(1024);
  return Save(path, z.Finish());
}

::testing::AssertionResult WriteUnderstatedBzip2Zip(const std::string& path, uint64_t actual, uint32_t declared) {
  // A libzip built without bzip2 (the Windows one) stores the entry instead: still not
  // deflated, still running past what it declares.
  const zip_int32_t method = zip_compression_method_supported(ZIP_CM_BZIP2, 1) ? ZIP_CM_BZIP2 : ZIP_CM_STORE;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return ::testing::AssertionFailure() << "libzip: cannot create " << path;
  // libzip reads this buffer in zip_close, so it must live until then; the 0 passed as the
  // source's last argument leaves its ownership here.
  std::vector<char> zeros(actual, '\0');
  zip_source_t* src = zip_source_buffer(za, zeros.data(), zeros.size(), 0);
  zip_int64_t index = zip_file_add(za, "zeros.bin", src, ZIP_FL_ENC_UTF_8);
  if (index < 0 || zip_set_file_compression(za, index, method, 9) != 0 || zip_close(za) != 0) {
    zip_discard(za);
    return ::testing::AssertionFailure() << "libzip: cannot write " << path;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // The uncompressed size: at 22 in the local header, at 24 in the central directory entry.
  const size_t central = bytes.rfind("PK\x01\x02");
  if (bytes.rfind("PK\x03\x04", 0) != 0 || central == std::string::npos)
    return ::testing::AssertionFailure() << "unexpected zip layout";
  for (size_t at : {size_t{22}, central + 24}) {
    std::string v;
    Put(v, declared, 4);
    // Four bytes replace four, so the offsets in the archive still hold; the CRC and the
    // compressed size keep their true values.
    bytes.replace(at, 4, v);
  }
  return Save(path, bytes);
}

::testing::AssertionResult WriteZip64Declaring(const std::string& path, uint64_t declared) {
  const std::string name = "huge.bin";
  const std::string content = "hello";
  const std::string data = RawDeflate(content);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), 5));
  // The zip64 extra field: id, length of its data, uncompressed size, compressed size. Its 2 + 2 +
  // 8 + 8 bytes are the 20 given as extra length in both headers.
  auto extra = [&] {
    std::string e;
    Put(e, 0x0001, 2);
    Put(e, 16, 2);
    Put(e, declared, 8);
    Put(e, data.size(), 8);
    return e;
  };
  std::string z;
  Put(z, 0x04034b50, 4);
  Put(z, 45, 2);  // version needed: zip64
  Put(z, 0, 2);
  Put(z, 8, 2);  // deflate
  Put(z, 0, 4);  // time and date
  Put(z, crc, 4);
  // All ones in both 32-bit size fields send the reader to the zip64 extra field for the real
  // values.
  Put(z, 0xffffffff, 4);
  Put(z, 0xffffffff, 4);
  Put(z, name.size(), 2);
  Put(z, 20, 2);
  z += name + extra() + data;
  const size_t cdStart = z.size();
  Put(z, 0x02014b50, 4);
  Put(z, 0x031e, 2);  // made by Unix
  Put(z, 45, 2);
  Put(z, 0, 2);
  Put(z, 8, 2);
  Put(z, 0, 4);
  Put(z, crc, 4);
  Put(z, 0xffffffff, 4);
  Put(z, 0xffffffff, 4);
  Put(z, name.size(), 2);
  Put(z, 20, 2);
  Put(z, 0, 2);  // comment
  Put(z, 0, 2);  // disk
  Put(z, 0, 2);  // internal attributes
  // The upper half holds the Unix mode, here a regular file with 0644.
  Put(z, 0100644u << 16, 4);
  Put(z, 0, 4);  // local header offset
  z += name + extra();
  const size_t cdSize = z.size() - cdStart;
  Put(z, 0x06054b50, 4);
  Put(z, 0, 4);
  Put(z, 1, 2);
  Put(z, 1, 2);
  Put(z, cdSize, 4);
  Put(z, cdStart, 4);
  Put(z, 0, 2);
  return Save(path, z);
}

::testing::AssertionResult WriteManyEmptyEntries(const std::string& path, int count) {
  std::vector<ArchiveEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    entries.push_back(FileEntry(std::to_string(i), ""));
    // Stored: a deflate stream per empty entry costs libzip a 256 KiB state each, which
    // made the flood take a minute to write under AddressSanitizer.
    entries.back().zipLevel = 0;
  }
  if (path.ends_with(".zip")) return WriteZip(path, entries);
  return WriteTarXz(path, entries, XzOptions{.preset = 1});
}

}  // namespace mv::testing

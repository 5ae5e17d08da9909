/*
 * Builds tiny single-colour image files in memory by writing each format's headers and data
 * directly. Byte-order writers, a bitwise CRC-32 for PNG chunks, Adler-32 for the zlib stream and
 * a bit writer for JPEG entropy data serve the four make functions. Each function returns the
 * whole file as raw bytes in a std::string and does no real compression. The PNG uses one stored
 * deflate block, and the JPEG codes a single uniform block that holds only a DC value.
 */
#include "Images.h"

#include <array>
#include <vector>

namespace tessavo::sandbox {

namespace {

// Only the low 16 bits of v are written, high byte first; put32be writes the high half, then the
// low half.
void put16be(std::string& out, unsigned v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}
void put32be(std::string& out, std::uint32_t v) {
  put16be(out, v >> 16);
  put16be(out, v & 0xFFFF);
}
// Little-endian counterpart: low byte first, and put32le writes the low half first.
void put16le(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32le(std::string& out, std::uint32_t v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}

// The reflected CRC-32 used by PNG, computed bit by bit with the standard reversed polynomial
// instead of a table; because of the inversions at the start and the end, an empty input gives 0.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// a starts at 1, so an empty input gives 1; both sums are reduced modulo 65521 after every byte,
// which keeps them below 2^16 for an input of any length.
std::uint32_t adler32(const std::string& bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// The CRC covers the four type bytes and the data but not the length, which is why type and data
// are joined before hashing; type must point to at least four characters.
void pngChunk(std::string& out, const char* type, const std::string& data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  put32be(out, crc32(typed));
}

// Writes JPEG entropy-coded bits, stuffing a zero after every 0xFF byte.
class BitWriter {
 public:
  // Writes the low `length` bits of code, most significant first; each full byte is flushed at
  // once, so at most seven bits ever wait in acc_.
  void put(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((code >> i) & 1));
      if (++count_ == 8) flushByte();
    }
  }
  // The one-bit padding fills only the last partial byte, and a byte that becomes 0xFF this way is
  // stuffed like any other.
  std::string finish() {
    while (count_ != 0) put(1, 1);  // pad with one-bits
    return out_;
  }

 private:
  // The zero after 0xFF keeps entropy-coded data from being read as a marker.
  void flushByte() {
    out_.push_back(static_cast<char>(acc_));
    if (acc_ == 0xFF) out_.push_back('\0');
    acc_ = 0;
    count_ = 0;
  }
  std::string out_;
  std::uint8_t acc_ = 0;
  int count_ = 0;
};

}  // namespace

std::string makeJpeg(std::uint8_t level) {
  // The standard luminance DC table; the AC table holds only end-of-block (code "0").
  static const std::array<std::uint8_t, 16> dcCounts = {0, 1, 5, 1, 1, 1, 1, 1,
                                                        1, 0, 0, 0, 0, 0, 0, 0};
  // The segments follow in the order a baseline decoder reads them: SOI, APP0, DQT, SOF0, the DC
  // and AC tables, SOS, scan data, EOI.
  std::string out = "\xFF\xD8";
  // APP0 JFIF
  out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  // DQT: table 0, all ones, so the coefficients are stored unscaled
  out += "\xFF\xDB";
  // Length 67 = 2 length bytes + 1 precision/id byte + 64 table entries.
  put16be(out, 67);
  out.push_back('\0');
  out += std::string(64, '\x01');
  // SOF0: 8 bits, 8x8, one component, id 1, sampling 1x1, table 0
  out += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
  // DHT DC 0
  out += "\xFF\xC4";
  // Length = 2 + class/id byte + 16 counts + 12 symbols; the counts sum to 12, and the symbols are
  // the categories 0 to 11.
  put16be(out, 2 + 1 + 16 + 12);
  out.push_back('\0');
  for (auto c : dcCounts) out.push_back(static_cast<char>(c));
  for (int s = 0; s < 12; ++s) out.push_back(static_cast<char>(s));
  // DHT AC 0: one code of length 1 for symbol 0x00 (end of block)
  out += "\xFF\xC4";
  // One AC symbol gives 2 + 1 + 16 + 1; the 0x10 byte selects class AC, table 0, and the count for
  // length 1 is 1.
  put16be(out, 2 + 1 + 16 + 1);
  out.push_back('\x10');
  out.push_back('\x01');
  out += std::string(15, '\0');
  out.push_back('\0');
  // SOS
  out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);

  // Canonical codes of the DC table.
  std::vector<std::uint32_t> codes(12);
  std::vector<int> lengths(12);
  std::uint32_t code = 0;
  int symbol = 0;
  // Canonical assignment: codes of one length are consecutive, and the code doubles before the
  // next length. The counts give category 0 the code 00, categories 1 to 5 the codes 010 to 110,
  // category 6 the code 1110 and category 7 the code 11110.
  for (int len = 1; len <= 16; ++len) {
    for (int k = 0; k < dcCounts[len - 1]; ++k) {
      codes[symbol] = code++;
      lengths[symbol] = len;
      ++symbol;
    }
    code <<= 1;
  }
  // A uniform block: only the DC coefficient, 8 x (level - 128).
  const int dc = 8 * (static_cast<int>(level) - 128);
  int magnitude = dc < 0 ? -dc : dc;
  // The category is the bit length of |dc|: level 200 gives dc 576 and category 10, level 128
  // gives category 0 with no extra bits, and level 0 gives dc -1024 and category 11, still inside
  // the 12 codes.
  int category = 0;
  while (magnitude > 0) {
    ++category;
    magnitude >>= 1;
  }
  BitWriter bits;
  bits.put(codes[category], lengths[category]);
  if (category > 0) {
    // Negative values use the one's-complement form dc + 2^category - 1: level 127 gives dc -8,
    // category 4, written as 7 (0111).
    const int value = dc < 0 ? dc + (1 << category) - 1 : dc;
    bits.put(static_cast<std::uint32_t>(value), category);
  }
  // The AC table's only code, a single 0 bit, ends the block after the DC value.
  bits.put(0, 1);  // end of block
  out += bits.finish();
  out += "\xFF\xD9";
  return out;
}

std::string makePng(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::string out("\x89PNG\r\n\x1A\n", 8);
  std::string ihdr;
  // Width, then height, both 2.
  put32be(ihdr, 2);
  put32be(ihdr, 2);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  pngChunk(out, "IHDR", ihdr);
  // Each row starts with its filter byte, so raw holds 2 × (1 + 2 × 3) = 14 bytes.
  std::string raw;
  for (int row = 0; row < 2; ++row) {
    raw.push_back('\0');  // filter: none
    for (int col = 0; col < 2; ++col) {
      raw.push_back(static_cast<char>(r));
      raw.push_back(static_cast<char>(g));
      raw.push_back(static_cast<char>(b));
    }
  }
  // A zlib header, then one stored block: a header byte, LEN and its one's complement NLEN in
  // little-endian, the raw bytes, and the Adler-32 of the raw bytes in big-endian. For 14 bytes,
  // LEN is 0x000E and NLEN is 0xFFF1.
  std::string zlib("\x78\x01", 2);
  zlib.push_back('\x01');  // final stored block
  put16le(zlib, static_cast<unsigned>(raw.size()));
  put16le(zlib, static_cast<unsigned>(~raw.size() & 0xFFFF));
  zlib += raw;
  put32be(zlib, adler32(raw));
  pngChunk(out, "IDAT", zlib);
  // IEND has no data, so its CRC covers only the type bytes.
  pngChunk(out, "IEND", "");
  return out;
}

std::string makeGif(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::string out = "GIF89a";
  // Logical screen width and height, 1 × 1.
  put16le(out, 1);
  put16le(out, 1);
  out += std::string("\x80\x00\x00", 3);  // global colour table of 2 entries
  out.push_back(static_cast<char>(r));
  out.push_back(static_cast<char>(g));
  out.push_back(static_cast<char>(b));
  // The second table entry is black; the single pixel uses entry 0.
  out += std::string("\x00\x00\x00", 3);
  out += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // image descriptor
  out += std::string("\x02\x02\x44\x01\x00", 5);                       // LZW data: one pixel 0
  // The trailer byte ends the file.
  out.push_back('\x3B');
  return out;
}

std::string makeBmp(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint32_t rowBytes = 8;  // 2 pixels x 3 bytes, padded to 4
  const std::uint32_t pixelBytes = rowBytes * 2;
  std::string out = "BM";
  // File size = 14-byte file header + 40-byte info header + 16 pixel bytes = 70.
  put32le(out, 14 + 40 + pixelBytes);
  put32le(out, 0);
  // The pixel data starts right after both headers.
  put32le(out, 14 + 40);
  // The info header: its own size, width 2, height 2, one plane, 24 bits per pixel, no
  // compression, the image size, the two resolutions, and zero palette counts.
  put32le(out, 40);
  put32le(out, 2);
  put32le(out, 2);
  put16le(out, 1);
  put16le(out, 24);
  put32le(out, 0);
  put32le(out, pixelBytes);
  put32le(out, 2835);
  put32le(out, 2835);
  put32le(out, 0);
  put32le(out, 0);
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      // Pixels are stored blue, green, red; each 6-byte row gets 2 zero bytes to reach a multiple
      // of 4.
      out.push_back(static_cast<char>(b));
      out.push_back(static_cast<char>(g));
      out.push_back(static_cast<char>(r));
    }
    out += std::string(2, '\0');
  }
  return out;
}

}  // namespace tessavo::sandbox

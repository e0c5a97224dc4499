// Checks of a picture file's own structure and size, for what Qt's image readers would
// not notice or not explain.
#include "io/picture_checks.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/stop.h"
#include "io/image_io.h"

namespace tavrix {

namespace {

// The readers fill in what a cut file lacks (grey, black, the background colour) and report
// success; these checks of the file's structure come first and say what is wrong instead.
const std::string kTruncated = "truncated: the file ends inside the picture data";

std::string sizeText(long long width, long long height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

void checkReducedJpeg(const JpegLayout& layout, const std::string& name, long long width, long long height) {
  // Every block's DC coefficient takes at least one bit of a Huffman code.
  if (!layout.arithmetic && layout.scanBytes * 8 < layout.blocks) failToLoad(name, kTruncated);
  if (layout.buffered && layout.blocks > kMaxDecodedBytes / 128)  // 64 coefficients of 2 bytes
    failToLoad(name, "too large: " + sizeText(width, height) + " would take more than 1 GiB to decode");
}

namespace {

// Reads a device from its current position in blocks, for the structure walks below.
class ByteReader {
 public:
  explicit ByteReader(QIODevice& device) : device_(device) {}

  bool byte(uint8_t& b) {
    if (at_ == size_ && !fill()) return false;
    b = buffer_[at_++];
    return true;
  }
  bool read(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!byte(out[i])) return false;
    return true;
  }
  bool skip(long long n) {
    while (n > 0) {
      if (at_ == size_ && !fill()) return false;
      const long long step = std::min<long long>(n, size_ - at_);
      at_ += size_t(step);
      n -= step;
    }
    return true;
  }
  // Moves past the next 0xFF byte.
  bool pastNextFF() {
    for (;;) {
      if (const void* ff = std::memchr(buffer_ + at_, 0xFF, size_ - at_)) {
        at_ = size_t(static_cast<const uint8_t*>(ff) - buffer_) + 1;
        return true;
      }
      at_ = size_;
      if (!fill()) return false;
    }
  }
  // Bytes taken so far.
  long long position() const { return before_ + (long long)at_; }

 private:
  bool fill() {
    const qint64 n = device_.read(reinterpret_cast<char*>(buffer_), qint64(sizeof buffer_));
    if (n <= 0) return false;
    before_ += (long long)size_;
    size_ = size_t(n);
    at_ = 0;
    return true;
  }
  QIODevice& device_;
  uint8_t buffer_[65536];
  size_t at_ = 0, size_ = 0;
  long long before_ = 0;  // bytes of the buffers before this one
};

// The frame header (SOFn): size and sampling, in libjpeg's count of 8x8 blocks.
void readFrame(const uint8_t* f, int length, uint8_t marker, JpegLayout& layout) {
  if (length < 6) return;
  const long long height = f[1] << 8 | f[2], width = f[3] << 8 | f[4];
  const int components = f[5];
  if (length < 6 + 3 * components) return;
  int hMax = 1, vMax = 1;
  for (int c = 0; c < components; ++c) {
    hMax = std::max(hMax, f[7 + 3 * c] >> 4);
    vMax = std::max(vMax, f[7 + 3 * c] & 15);
  }
  layout.blocks = 0;
  for (int c = 0; c < components; ++c) {
    const long long h = f[7 + 3 * c] >> 4, v = f[7 + 3 * c] & 15;
    layout.blocks += (width * h + 8 * hMax - 1) / (8 * hMax) * ((height * v + 8 * vMax - 1) / (8 * vMax));
  }
  layout.arithmetic = marker >= 0xC9;
  layout.buffered = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// A JPEG is whole when its markers lead to EOI; the entropy-coded data after each SOS runs
// to the next marker. Returns false when the file ends first.
bool jpegComplete(ByteReader& in, JpegLayout& layout) {
  uint8_t b = 0;
  int scans = 0;
  if (!in.skip(2)) return false;  // SOI
  for (;;) {
    // Anything between segments is skipped to the next marker, as libjpeg does.
    if (!in.pastNextFF()) return false;
    do {
      if (!in.byte(b)) return false;
    } while (b == 0xFF);
    for (;;) {
      if (b == 0xD9) {  // EOI
        layout.buffered = layout.buffered || scans > 1;
        return true;
      }
      if (b == 0 || b == 0x01 || (b >= 0xD0 && b <= 0xD7)) break;  // no segment follows
      uint8_t high = 0, low = 0;
      if (!in.byte(high) || !in.byte(low)) return false;
      const int length = high << 8 | low;
      if (length < 2) return true;  // malformed beyond a cut: the decoder reports it
      const bool frame = b >= 0xC0 && b <= 0xCF && b != 0xC4 && b != 0xC8 && b != 0xCC;
      if (frame) {
        uint8_t f[2 + 3 * 255 + 6];
        const int taken = std::min<int>(length - 2, int(sizeof f));
        if (!in.read(f, size_t(taken)) || !in.skip(length - 2 - taken)) return false;
        readFrame(f, taken, b, layout);
      } else if (!in.skip(length - 2)) {
        return false;
      }
      if (b != 0xDA) break;
      // Scan data: 0xFF 0x00 is a stuffed byte and 0xFF 0xD0-D7 a restart; any other
      // marker ends the scan and is handled here.
      ++scans;
      const long long start = in.position();
      do {
        if (!in.pastNextFF()) return false;
        do {
          if (!in.byte(b)) return false;
        } while (b == 0xFF);
      } while (b == 0 || (b >= 0xD0 && b <= 0xD7));
      layout.scanBytes += in.position() - 2 - start;
    }
  }
}

bool gifSubBlocks(ByteReader& in) {
  for (uint8_t size = 0;;) {
    if (!in.byte(size)) return false;
    if (size == 0) return true;
    if (!in.skip(size)) return false;
  }
}

// A GIF is whole when every block it starts is complete. A file that ends after a whole
// image without the trailer byte is common enough to accept.
bool gifComplete(ByteReader& in) {
  uint8_t flags = 0, b = 0;
  if (!in.skip(10) || !in.byte(flags) || !in.skip(2)) return false;
  if ((flags & 0x80) && !in.skip(3 << ((flags & 7) + 1))) return false;
  for (bool image = false;;) {
    if (!in.byte(b)) return image;
    if (b == 0x3B) return true;  // trailer
    if (b == 0x21) {             // extension: label, sub-blocks
      if (!in.skip(1) || !gifSubBlocks(in)) return false;
    } else if (b == 0x2C) {  // image: descriptor, local colours, code size, sub-blocks
      if (!in.skip(8) || !in.byte(flags)) return false;
      if ((flags & 0x80) && !in.skip(3 << ((flags & 7) + 1))) return false;
      if (!in.skip(1) || !gifSubBlocks(in)) return false;
      image = true;
    } else {
      return true;  // not a block: the decoder reports it
    }
  }
}

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Qt's BMP reader gives a picture with black rows for pixels the file lacks, and cannot
// say what is wrong with a size of 0.
void checkBmp(const uint8_t* head, qint64 headSize, qint64 fileSize, const std::string& name) {
  if (headSize < 30) return;
  const uint32_t offset = le32(head + 10), infoSize = le32(head + 14);
  long long width = 0, height = 0;
  uint32_t bits = 0, compression = 0;
  if (infoSize == 12) {  // OS/2 core header
    width = le16(head + 18), height = le16(head + 20), bits = le16(head + 24);
  } else if (infoSize >= 40 && headSize >= 34) {
    width = int32_t(le32(head + 18)), height = int32_t(le32(head + 22)), bits = le16(head + 28);
    compression = le32(head + 30);
  } else {
    return;
  }
  if (height < 0) height = -height;  // stored top-down
  checkSize(name, width, height, 4);
  const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
  if (!uncompressed || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) return;
  const long long rowBytes = (width * bits + 31) / 32 * 4;
  const long long needed = offset + rowBytes * height;
  if (fileSize < needed)
    failToLoad(name, "truncated: the header declares " + sizeText(width, height) + " pixels, which need " +
                   std::to_string(needed) + " bytes; the file has " + std::to_string(fileSize));
}

// libpng reports errors by longjmp, and without an error function of its own (as Qt
// installs it) it prints them on stderr first. Every row is decoded here, with messages
// kept, so the image reader only ever sees a PNG that decodes.
//
// Most PNGs are 8-bit RGB or RGBA, uninterlaced, with no gamma, chromaticities, profile or
// colour key: Qt's reader gives exactly their bytes. Those rows are decoded straight into
// the picture, which spares the second decode and Qt's copy; the others are left to Qt's
// colour handling.
struct PngCheck {
  QIODevice* device = nullptr;
  FileFacts* facts = nullptr;  // the caller's: the plain PNG's pixels go to facts->decoded
  bool ended = false;
  bool stopped = false;  // a stop was requested while the rows were read
  char error[200] = "";
  char warning[200] = "";
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep row = nullptr;
  int orientation = 0;
};

bool isPlainPng(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  return png_get_bit_depth(png, info) == 8 && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) &&
         png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
         png_get_valid(png, info, PNG_INFO_iCCP | PNG_INFO_tRNS | PNG_INFO_sBIT) == 0 &&
         // libpng fills in gAMA and cHRM from an sRGB chunk
         (png_get_valid(png, info, PNG_INFO_sRGB) != 0 || png_get_valid(png, info, PNG_INFO_gAMA | PNG_INFO_cHRM) == 0);
}

// Outside the frame libpng may jump out of: a Picture has a destructor. Rows come as
// B, G, R and alpha or 0 bytes: little-endian words $AARRGGBB or $00RRGGBB.
static_assert(std::endian::native == std::endian::little, "rows are read as little-endian words");
uint32_t* startPlainPicture(PngCheck& check) {
  FileFacts& facts = *check.facts;
  facts.alpha = png_get_color_type(check.png, check.info) == PNG_COLOR_TYPE_RGB_ALPHA;
  facts.decoded = Picture(int(png_get_image_width(check.png, check.info)), int(png_get_image_height(check.png, check.info)));
  png_set_bgr(check.png);
  if (!facts.alpha) png_set_filler(check.png, 0, PNG_FILLER_AFTER);
  return facts.decoded.pixels.data();
}

void pngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* check = static_cast<PngCheck*>(png_get_io_ptr(png));
  if (check->device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length)) {
    check->ended = true;
    png_error(png, "the file ends early");
  }
}

void pngError(png_structp png, png_const_charp message) {
  auto* check = static_cast<PngCheck*>(png_get_error_ptr(png));
  std::snprintf(check->error, sizeof check->error, "%s", message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp message) {
  auto* check = static_cast<PngCheck*>(png_get_error_ptr(png));
  std::snprintf(check->warning, sizeof check->warning, "%s", message);
}

// A stop ends the reading as an error would, through libpng's jump, which frees its structures.
void stopIfRequested(PngCheck& check) {
  if (!stopRequested()) return;
  check.stopped = true;
  png_error(check.png, "stopped");
}

// No object with a destructor may live in this frame.
bool pngDecodes(PngCheck& check) {
  check.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &check, pngError, pngWarning);
  if (check.png) check.info = png_create_info_struct(check.png);
  if (!check.info) {
    png_destroy_read_struct(&check.png, nullptr, nullptr);
    std::snprintf(check.error, sizeof check.error, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(check.png))) {
    png_free(check.png, check.row);
    png_destroy_read_struct(&check.png, &check.info, nullptr);
    return false;
  }
  png_set_read_fn(check.png, &check, pngRead);
  png_read_info(check.png, check.info);
  uint32_t* pixels = check.facts && isPlainPng(check.png, check.info) ? startPlainPicture(check) : nullptr;
  const int passes = png_set_interlace_handling(check.png);
  png_read_update_info(check.png, check.info);
  const png_uint_32 height = png_get_image_height(check.png, check.info);
  if (pixels) {
    const size_t width = png_get_image_width(check.png, check.info);
    for (png_uint_32 y = 0; y < height; ++y) {
      if (y % 64 == 0) stopIfRequested(check);
      png_read_row(check.png, reinterpret_cast<png_bytep>(pixels + y * width), nullptr);
    }
  } else {
    check.row = static_cast<png_bytep>(png_malloc(check.png, png_get_rowbytes(check.png, check.info)));
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) {
        if (y % 64 == 0) stopIfRequested(check);
        png_read_row(check.png, check.row, nullptr);
      }
  }
  png_read_end(check.png, check.info);  // an eXIf chunk may follow the pixels
  png_uint_32 exifSize = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(check.png, check.info, &exifSize, &exif) != 0) check.orientation = exifOrientation(exif, exifSize);
  png_free(check.png, check.row);
  png_destroy_read_struct(&check.png, &check.info, nullptr);
  return true;
}

int checkPng(QIODevice& device, const uint8_t* head, qint64 headSize, const std::string& name, FileFacts& facts) {
  if (headSize >= 26 && std::memcmp(head + 12, "IHDR", 4) == 0)
    checkSize(name, be32(head + 16), be32(head + 20), head[24] == 16 ? 8 : 4);
  PngCheck check;
  check.device = &device;
  check.facts = &facts;
  if (pngDecodes(check)) return check.orientation;
  facts.decoded = Picture();
  if (check.stopped) throw Stopped{};
  if (check.ended) failToLoad(name, kTruncated);
  // libpng gives the particulars of a bad header in a warning before the error.
  const bool header = std::strcmp(check.error, "Invalid IHDR data") == 0 && check.warning[0];
  failToLoad(name, std::string("damaged picture data (") + (header ? check.warning : check.error) + ")");
}

// A WebP's orientation is in its EXIF chunk, which usually follows the pixels.
int webpOrientation(ByteReader& in) {
  if (!in.skip(12)) return 0;  // RIFF, size, WEBP
  uint8_t chunk[8];
  while (in.read(chunk, 8)) {
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "EXIF", 4) == 0) {
      std::vector<uint8_t> exif(std::min<uint32_t>(size, 65536));  // IFD0 comes first
      return in.read(exif.data(), exif.size()) ? exifOrientation(exif.data(), exif.size()) : 0;
    }
    if (!in.skip((long long)size + (size & 1))) return 0;
  }
  return 0;
}

}  // namespace

// What the readers would not notice or not explain, told from the file's own structure.
FileFacts checkStructure(QIODevice& device, const std::string& name) {
  uint8_t head[64];
  const qint64 headSize = device.peek(reinterpret_cast<char*>(head), qint64(sizeof head));
  auto startsWith = [&](const char* magic, size_t length, size_t at = 0) {
    return headSize >= qint64(at + length) && std::memcmp(head + at, magic, length) == 0;
  };
  FileFacts facts;
  ByteReader in(device);
  if (startsWith("\x89PNG\r\n\x1a\n", 8)) {
    facts.orientation = checkPng(device, head, headSize, name, facts);
  } else if (startsWith("\xFF\xD8", 2)) {
    if (!jpegComplete(in, facts.jpeg)) failToLoad(name, kTruncated);
  } else if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) {
    if (!gifComplete(in)) failToLoad(name, kTruncated);
  } else if (startsWith("BM", 2)) {
    checkBmp(head, headSize, device.size(), name);
  } else if (startsWith("RIFF", 4) && startsWith("WEBP", 4, 8)) {
    facts.orientation = webpOrientation(in);
  }
  if (!device.seek(0)) failToLoad(name, "cannot read the file again from its start");
  return facts;
}

int exifOrientation(const uint8_t* data, size_t size) {
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) data += 6, size -= 6;
  if (size < 8) return 0;
  const bool little = data[0] == 'I' && data[1] == 'I';
  if (!little && !(data[0] == 'M' && data[1] == 'M')) return 0;
  auto u16 = [&](size_t at) { return little ? le16(data + at) : uint32_t(data[at]) << 8 | data[at + 1]; };
  auto u32 = [&](size_t at) { return little ? le32(data + at) : be32(data + at); };
  if (u16(2) != 42) return 0;
  const size_t ifd = u32(4);
  if (ifd > size - 2) return 0;
  const size_t entries = u16(ifd);
  for (size_t e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= size; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    if (u16(at) != 0x0112) continue;  // Orientation: SHORT, count 1, its value in the entry
    const uint32_t value = u16(at + 8);
    return u16(at + 2) == 3 && value >= 1 && value <= 8 ? int(value) : 0;
  }
  return 0;
}

QByteArray formatBySignature(QIODevice& device) {
  const QByteArray head = device.peek(1024);
  return QByteArray::fromStdString(formatBySignature(std::span(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()))));
}

bool looksLikeRleTga(QIODevice& device, const std::string& name) {
  const QByteArray head = device.peek(18);
  if (head.size() < 18) return false;
  const auto* h = reinterpret_cast<const uint8_t*>(head.constData());
  const int bits = h[16];
  if (h[1] > 1 || h[2] < 9 || h[2] > 11 || (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)) return false;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && QByteArray::fromStdString(name.substr(dot + 1)).toLower() == "tga") return true;
  // TGA 2.0 ends with its own signature.
  const qint64 size = device.size();
  if (device.isSequential() || size < 44 || !device.seek(size - 18)) return false;
  const bool signed_ = device.read(18).startsWith("TRUEVISION-XFILE");
  device.seek(0);
  return signed_;
}

}  // namespace tavrix

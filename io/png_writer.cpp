// PNG encoding: truecolour RGB, 8 bits, IHDR, IDAT and IEND only, the pixel data compressed
// by zlib at level 9. libpng writes the file's signature and chunks.
//
// zlib at level 9 with its full 32 KB window takes 25-65 ms for one 320x200 result: the few
// colours of a TED picture give every match search thousands of equal candidates. A 4 KB
// window (4 rows: half a character row) gives files 3-5 % larger in 30-35 % of the time
// (8 KB: 2-3 % larger, 40-45 %), still a third smaller than libpng's filtered rows; the
// compression is the last thing every conversion waits for.
// The rows are also compressed in fixed bands on every core, each primed with the window of
// data before it, and the raw streams joined into one zlib stream, as parallel gzip does: the
// file does not depend on the number of cores.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <span>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "io/image_io.h"
#include "convert/parallel.h"

namespace tavrix {
namespace {

constexpr int kBandRows = 25;
constexpr int kWindowBits = 12;
constexpr size_t kWindow = size_t(1) << kWindowBits;

// Rows as PNG stores them: a filter byte (0, none: the few colours of a result compress best
// unfiltered) and red, green, blue of every pixel.
std::vector<uint8_t> scanlines(const Picture& picture) {
  const size_t stride = 1 + 3 * size_t(picture.width);
  std::vector<uint8_t> raw(stride * size_t(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    uint8_t* out = raw.data() + stride * size_t(y);
    *out++ = 0;
    for (const uint32_t v : std::span(picture.row(y), size_t(picture.width))) {
      *out++ = uint8_t(v >> 16);
      *out++ = uint8_t(v >> 8);
      *out++ = uint8_t(v);
    }
  }
  return raw;
}

// One band as raw deflate data, ending on a byte boundary (or, for the last band, the end of
// the stream), with the window's worth of data before it as the dictionary.
std::vector<uint8_t> deflateBand(const std::vector<uint8_t>& raw, size_t begin, size_t end, bool last) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -kWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } cleanup{&z};
  const size_t from = begin > kWindow ? begin - kWindow : 0;
  if (begin > from && deflateSetDictionary(&z, raw.data() + from, uInt(begin - from)) != Z_OK)
    throw std::runtime_error("PNG: zlib refused the dictionary");
  std::vector<uint8_t> out(deflateBound(&z, uLong(end - begin)) + 16);
  z.next_in = const_cast<Bytef*>(raw.data() + begin);
  z.avail_in = uInt(end - begin);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("PNG: zlib failed");
  out.resize(size_t(z.next_out - out.data()));
  return out;
}

// The zlib stream of all rows: header, the bands' raw data in order, Adler-32.
std::vector<uint8_t> compress(const std::vector<uint8_t>& raw, int height) {
  const size_t stride = raw.size() / size_t(height);
  const int bands = (height + kBandRows - 1) / kBandRows;
  std::vector<std::vector<uint8_t>> parts(static_cast<size_t>(bands));
  parallelBands(bands, 1, [&](int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      const size_t begin = stride * size_t(b * kBandRows), end = stride * size_t(std::min(height, (b + 1) * kBandRows));
      parts[size_t(b)] = deflateBand(raw, begin, end, b == bands - 1);
    }
  });
  std::vector<uint8_t> stream = {0x48, 0xC7};  // deflate, 4 KB window, maximum compression
  for (const auto& part : parts) stream.insert(stream.end(), part.begin(), part.end());
  const uLong check = adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size()));
  for (int shift : {24, 16, 8, 0}) stream.push_back(uint8_t(check >> shift));
  return stream;
}

struct PngSink {
  std::vector<uint8_t>* bytes;
  char error[200];
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void flushBytes(png_structp) {}

void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; no object with a destructor may live in this frame.
bool writeChunks(PngSink& sink, const Picture& picture, const std::vector<uint8_t>& idat) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  if (!png) {
    std::snprintf(sink.error, sizeof sink.error, "cannot create the PNG writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info) std::snprintf(sink.error, sizeof sink.error, "cannot create the PNG writer");
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, writeBytes, flushBytes);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);  // the signature and IHDR
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat.data(), idat.size());
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> encodePng(const Picture& picture) {
  if (picture.empty()) throw std::invalid_argument("PNG: the picture has no pixels");
  const std::vector<uint8_t> idat = compress(scanlines(picture), picture.height);
  std::vector<uint8_t> bytes;
  PngSink sink{&bytes, {}};
  if (!writeChunks(sink, picture, idat)) throw std::runtime_error(std::string("PNG: ") + sink.error);
  return bytes;
}

}  // namespace tavrix

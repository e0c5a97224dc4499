// The converter as the web page's worker calls it (worker.js): the same options table, core
// and decoder as the desktop. The browser decodes the picture and writes the
// PNG; everything between is here. Each call returns nullptr or one line saying what is wrong
// with the picture or an option, as tavrix-cli says it, without a file name.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hwy/base.h>

#include "io/image_io.h"
#include "io/picture_signature.h"
#include "options/options.h"
#include "driver/converter.h"
#include "plus4/prg_decoder.h"

// Highway's checks call this when they fail; the library that defines it on the desktop is
// not linked here, as the portable tier needs nothing else of it.
namespace hwy {
HWY_NORETURN void HWY_FORMAT(3, 4) Abort(const char* file, int line, const char* format, ...) {
  (void)format;
  std::fprintf(stderr, "Highway check failed at %s:%d\n", file, line);
  std::abort();
}
}  // namespace hwy

// The driver's events, handed to the worker's callbacks as they come.
EM_JS(void, tellStage, (const char* caption), { Module["onStage"](UTF8ToString(caption)); });
EM_JS(void, tellRows, (int done, int total), { Module["onRows"](done, total); });
EM_JS(void, tellPreview, (const uint32_t* pixels, int width, int height), {
  Module["onPreview"](pixels, width, height);
});

namespace tavrix {
namespace {

// The options of one conversion, as tavrix-cli would hold them.
struct Request {
  ConversionSettings settings;
  std::optional<uint64_t> seed;
  bool plainKernels = false;
  bool hardwareTrue = false;
};

Request request;
std::string line;          // what the last call returned
ConversionOutput output;   // the last conversion
Picture shown;             // the picture of the PNG: the preview, or what the Plus/4 shows
std::vector<uint8_t> program;  // the last conversion's or decoded .prg

const char* fail(std::string text) {
  line = std::move(text);
  return line.c_str();
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The words or the items of an option's choices.
std::string jsonArray(const Option& option, std::string_view Choice::*field) {
  std::string out = "[";
  for (const Choice& c : option.choices) out += (out.size() > 1 ? "," : "") + jsonString(c.*field);
  return out + "]";
}

class WebHost : public Host {
 public:
  void stageStarted(const char* caption) override { tellStage(caption); }
  void rowGroupsDone(int done, int total) override { tellRows(done, total); }
  void previewChanged(const Picture* preview) override {
    if (preview) tellPreview(preview->pixels.data(), preview->width, preview->height);
  }
};

// Without a seed every conversion gets one of its own, as on the command line.
uint64_t freshSeed() {
  std::random_device device;
  return uint64_t(device()) << 32 | device();
}

void keepProgram(const uint8_t* bytes, size_t size) { program.assign(bytes, bytes + size); }

}  // namespace
}  // namespace tavrix

using namespace tavrix;

extern "C" {

// The eight options as the window and the command line have them, and the version:
// {"version": "...", "options": [{"name", "values", "items", "summary", "default"}, ...]}.
EMSCRIPTEN_KEEPALIVE const char* tavrix_options() {
  const ConversionSettings defaults;
  std::string json = "{\"version\":" + jsonString(TAVRIX_VERSION) + ",\"options\":[";
  for (const Option& o : options()) {
    if (json.back() == '}') json += ',';
    json += "{\"name\":" + jsonString(o.name) + ",\"values\":" + jsonArray(o, &Choice::word) +
            ",\"items\":" + jsonArray(o, &Choice::item) + ",\"summary\":" + jsonString(o.summary) +
            ",\"default\":" + jsonString(wordOf(o, defaults)) + "}";
  }
  line = json + "]}";
  return line.c_str();
}

// The command line's defaults, before the options of a conversion are set one by one.
EMSCRIPTEN_KEEPALIVE void tavrix_reset_options() { request = Request(); }

// An option by its command-line name and value; hardware-true takes "true" or "false".
EMSCRIPTEN_KEEPALIVE const char* tavrix_set_option(const char* name, const char* value) {
  const std::string_view n = name, v = value;
  try {
    for (const Option& o : options())
      if (n == o.name) {
        setWord(request.settings, o, v);
        return nullptr;
      }
    if (n == "seed") {
      request.seed = parsedSeed(v);
    } else if (n == "kernels") {
      request.plainKernels = parsedPlainKernels(v);
    } else if (n == "hardware-true") {
      if (v != "true" && v != "false") return fail("--hardware-true: '" + std::string(v) + "' is not true or false");
      request.hardwareTrue = v == "true";
    } else if (n == "background") {
      return fail("--background: the browser lays transparent parts over black only");
    } else {
      for (std::string_view output : {"prg", "png", "output-dir", "force", "quiet", "verbose", "help", "version",
                                      "decode", "d64", "disk-name"})
        if (n == output) return fail("--" + std::string(n) + " has no meaning in the browser");
      return fail("unknown option '--" + std::string(n) + "'");
    }
  } catch (const std::invalid_argument& e) {
    return fail(e.what());
  }
  return nullptr;
}

// Why the browser could not decode these bytes (the first 1024 are enough).
EMSCRIPTEN_KEEPALIVE const char* tavrix_unreadable(const uint8_t* bytes, int size) {
  if (size == 0) return fail("empty file");
  const std::span<const uint8_t> head(bytes, size_t(size));
  const std::string format = formatBySignature(head);
  if (format == "tiff" || format == "heif" || format == "avif" || format == "psd" || format == "svg")
    return fail(formatDescription(format) + ", which this browser cannot read; convert it to PNG or JPEG first");
  if (!format.empty()) return fail("damaged or truncated picture data");
  return fail(unreadableReason(head));
}

// A picture of this size would be refused by the desktop's limits.
EMSCRIPTEN_KEEPALIVE const char* tavrix_check_size(int width, int height) {
  const std::string problem = sizeProblem(width, height, 4);
  return problem.empty() ? nullptr : fail(problem);
}

// Converts a picture the browser decoded and laid over black (RGBA, every alpha 255) with the
// options set since tavrix_reset_options.
EMSCRIPTEN_KEEPALIVE const char* tavrix_convert(const uint8_t* rgba, int width, int height) {
  program.clear();
  try {
    Picture loaded(width, height);
    for (size_t i = 0; i < loaded.pixels.size(); ++i)
      loaded.pixels[i] = rgbWord(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    Random random(request.seed ? *request.seed : freshSeed());
    WebHost host;
    Converter(host, random, request.plainKernels ? Tier::Plain : fastestTier())
        .run(std::move(loaded), request.settings, output);
    const PrgImage& prg = output.prgImage;
    keepProgram(prg.bytes.data(), size_t(prg.length));
    shown = request.hardwareTrue ? decodePrg(program).picture : *output.resultImage;
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return nullptr;
}

// The picture a .prg that tavrix wrote shows on a Plus/4, as tavrix-cli --decode makes it.
EMSCRIPTEN_KEEPALIVE const char* tavrix_decode(const uint8_t* bytes, int size) {
  program.clear();
  if (size == 0) return fail("empty file");
  try {
    // As much as tavrix-cli reads of a program: one byte past the longest is enough to tell.
    const std::span<const uint8_t> file(bytes, std::min(size_t(size), kMaxPrgFileSize + 1));
    DecodedPrg decoded = decodePrg(file);
    keepProgram(file.data(), file.size());
    shown = std::move(decoded.picture);
    line = std::string(modeWord(decoded.mode));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return nullptr;
}

// The mode word of the last decoded program; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tavrix_decoded_mode() { return line.c_str(); }

// The results of the last tavrix_convert or tavrix_decode, valid until the next one: the
// PNG's picture as $00RRGGBB words, and the program.
EMSCRIPTEN_KEEPALIVE const uint32_t* tavrix_picture() { return shown.pixels.data(); }
EMSCRIPTEN_KEEPALIVE int tavrix_picture_width() { return shown.width; }
EMSCRIPTEN_KEEPALIVE int tavrix_picture_height() { return shown.height; }
EMSCRIPTEN_KEEPALIVE const uint8_t* tavrix_program() { return program.data(); }
EMSCRIPTEN_KEEPALIVE int tavrix_program_length() { return int(program.size()); }

}  // extern "C"

// What a picture file's first bytes and declared size say, before any reader decodes it.
#include "io/picture_signature.h"

#include <algorithm>
#include <cstring>

#include "io/image_io.h"

namespace tavrix {

void failToLoad(const std::string& name, const std::string& reason) { throw FileError(name + ": " + reason); }

namespace {

std::string sizeText(long long width, long long height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

std::string sizeProblem(long long width, long long height, int bytesPerPixel) {
  if (width <= 0 || height <= 0) return "the picture has no pixels (" + sizeText(width, height) + ")";
  // Divided, not multiplied: a PNG header declares up to 2^32 - 1 a side, whose product overflows.
  if (width > kMaxPixels / height) return "too large: " + sizeText(width, height) + " is more than 100 megapixels";
  if (width * height * bytesPerPixel > kMaxDecodedBytes)
    return "too large: " + sizeText(width, height) + " would take more than 1 GiB to decode";
  return {};
}

void checkSize(const std::string& name, long long width, long long height, int bytesPerPixel) {
  if (const std::string problem = sizeProblem(width, height, bytesPerPixel); !problem.empty()) failToLoad(name, problem);
}

bool fitsLimits(long long width, long long height, int bytesPerPixel) {
  return width > 0 && height > 0 && width <= kMaxPixels / height && width * height * bytesPerPixel <= kMaxDecodedBytes;
}

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string_view text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An ISO media file (HEIF, AVIF) names its kind by brands in its first box.
std::string isoMediaFormat(std::string_view head) {
  if (head.size() < 16 || head.substr(4, 4) != "ftyp") return {};
  const size_t boxSize = std::min<size_t>(head.size(), be32(reinterpret_cast<const uint8_t*>(head.data())));
  bool heif = false;
  for (size_t at = 8; at + 4 <= boxSize; at += at == 8 ? 8 : 4) {  // major brand, version, compatible brands
    const std::string_view brand = head.substr(at, 4);
    if (brand == "avif" || brand == "avis") return "avif";
    heif = heif || brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
           brand == "heis" || brand == "mif1" || brand == "msf1";
  }
  return heif ? "heif" : std::string();
}

// Without the ASCII white space at either end, as XML allows around its content.
std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// An SVG drawing is XML whose first element is <svg>.
bool looksLikeSvg(std::string_view head) {
  const std::string_view t = trimmed(head.starts_with("\xEF\xBB\xBF") ? head.substr(3) : head);
  if (t.starts_with("<svg")) return true;
  return (t.starts_with("<?xml") || t.starts_with("<!--") || t.starts_with("<!DOCTYPE svg")) &&
         t.find("<svg") != std::string_view::npos;
}

}  // namespace

std::string formatBySignature(std::span<const uint8_t> bytes) {
  const std::string_view head = text(bytes.first(std::min<size_t>(bytes.size(), 1024)));
  auto startsWith = [&](std::string_view magic, size_t at = 0) { return head.substr(std::min(at, head.size())).starts_with(magic); };
  using namespace std::string_view_literals;
  if (startsWith("\x89PNG\r\n\x1a\n"sv)) return "png";
  if (startsWith("\xFF\xD8\xFF"sv)) return "jpeg";
  if (startsWith("GIF87a"sv) || startsWith("GIF89a"sv)) return "gif";
  if (startsWith("BM"sv)) return "bmp";
  if (startsWith("II*\0"sv) || startsWith("MM\0*"sv)) return "tiff";
  if (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8)) return "webp";
  if (startsWith("\0\0\1\0"sv)) return "ico";
  if (startsWith("8BPS"sv)) return "psd";
  if (std::string iso = isoMediaFormat(head); !iso.empty()) return iso;
  if (looksLikeSvg(head)) return "svg";
  return {};
}

std::string formatDescription(std::string_view format) {
  if (format == "heif") return "a HEIC picture";
  if (format == "avif") return "an AVIF picture";
  if (format == "psd") return "a Photoshop (PSD) picture";
  if (format == "svg") return "an SVG drawing";
  std::string upper(format);
  for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return "a " + upper + " picture";
}

bool looksLikeText(std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> head = bytes.first(std::min<size_t>(bytes.size(), 512));
  if (head.empty()) return false;
  for (size_t i = 0; i < head.size();) {
    const uint8_t c = head[i];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return false;
      ++i;
      continue;
    }
    const int follow = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (follow < 0) return false;
    for (int k = 1; k <= follow; ++k)
      if (i + k < head.size() && (head[i + k] & 0xC0) != 0x80) return false;
    i += 1 + size_t(follow);  // a sequence cut at the end of the sample still counts
  }
  return true;
}

std::string unreadableReason(std::span<const uint8_t> head) {
  return looksLikeText(head) ? "a text file, not a picture" : "not a picture in any format the image readers know";
}

}  // namespace tavrix

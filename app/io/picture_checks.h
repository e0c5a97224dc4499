#pragma once
// What Qt's image readers would not notice or not explain about a picture file, told from
// its own structure: cut JPEG, GIF, BMP and PNG files, damaged PNG data (with libpng's
// reason), sizes beyond the limits, text.
#include <QIODevice>

#include <string>

namespace tavrix {

// Limits for any picture, checked before it is decoded: a header may declare any size, and
// a few hundred bytes can claim gigapixels.
inline constexpr long long kMaxPixels = 100'000'000;
inline constexpr long long kMaxDecodedBytes = 1LL << 30;

// Throws FileError "name: reason".
[[noreturn]] void failToLoad(const std::string& name, const std::string& reason);

// A JPEG's frame and scans, as its markers tell them.
struct JpegLayout {
  bool arithmetic = false;  // arithmetic coding: no lower bound on the bits a block takes
  bool buffered = false;    // progressive or several scans: libjpeg keeps every coefficient at once
  long long blocks = 0;     // 8x8 blocks of every component
  long long scanBytes = 0;  // entropy-coded bytes of every scan
};

// What the walk of a file's structure found besides its faults.
struct FileFacts {
  // EXIF orientation 1-8 of a PNG (eXIf) or WebP (EXIF), whose readers do not apply it
  // themselves; 0 when there is none.
  int orientation = 0;
  JpegLayout jpeg;
};

// Refuses a picture with no pixels, more than 100 megapixels, or more than 1 GiB decoded.
void checkSize(const std::string& name, long long width, long long height, int bytesPerPixel);
// Whether checkSize lets a picture of this size pass.
bool fitsLimits(long long width, long long height, int bytesPerPixel);

// Walks the file's structure and fails with the reason; leaves the device at its start.
FileFacts checkStructure(QIODevice& device, const std::string& name);

// The image reader's name for the format the file's first bytes announce ("png", "jpeg",
// "gif", "bmp", "tiff", "webp", "ico", and "heif", "avif", "psd", "svg", for which this
// system may have no reader), or empty when they announce none of these.
QByteArray formatBySignature(QIODevice& device);

// How a format is named to the user, with its article ("a HEIC picture"), for a format
// formatBySignature names.
std::string formatDescription(const QByteArray& format);

// A JPEG of width x height, over the limits, to be decoded at a reduced size. Refuses one
// whose scans hold less than a bit per 8x8 block (a small file declaring a huge picture,
// which libjpeg would fill with grey), and a progressive one whose coefficients, all kept
// while decoding, would take more than 1 GiB.
void checkReducedJpeg(const JpegLayout& layout, const std::string& name, long long width, long long height);

// An RLE-compressed TGA (image types 9-11), by its header and its name or footer; Qt's TGA
// reader takes only uncompressed ones.
bool looksLikeRleTga(QIODevice& device, const std::string& name);

// The orientation (1-8) in EXIF data, a TIFF structure with or without the "Exif\0\0" of
// a JPEG segment before it; 0 when it has none.
int exifOrientation(const uint8_t* data, size_t size);

// Plain text, ASCII or UTF-8, in the first bytes: the commonest file that is no picture.
bool looksLikeText(QIODevice& device);

}  // namespace tavrix

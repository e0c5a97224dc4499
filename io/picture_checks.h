#pragma once
// What Qt's image readers would not notice or not explain about a picture file, told from
// its own structure: cut JPEG, GIF, BMP and PNG files, damaged PNG data (with libpng's
// reason), sizes beyond the limits, text.
#include <QIODevice>

#include <string>

#include "io/picture_signature.h"
#include "convert/picture.h"

namespace tavrix {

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
  // A PNG whose bytes Qt's reader would give unchanged, decoded on the way: its pixels as
  // $00RRGGBB words, or $AARRGGBB (straight alpha) when `alpha`. Empty for every other file.
  Picture decoded;
  bool alpha = false;
};

// Walks the file's structure and fails with the reason; leaves the device at its start.
FileFacts checkStructure(QIODevice& device, const std::string& name);

// formatBySignature of the device's first bytes; the device stays where it is.
QByteArray formatBySignature(QIODevice& device);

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

}  // namespace tavrix

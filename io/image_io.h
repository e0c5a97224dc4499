#pragma once
// Loading pictures with Qt's image readers, and writing results: PNG through libpng, every
// file through a temporary and a rename.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/picture.h"
#include "convert/settings.h"
#include "plus4/prg_decoder.h"
#include "plus4/prg_image.h"

namespace tavrix {

// A failure to read or write a file; what() is one line naming the file and the reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadOptions {
  // $RRGGBB under transparent pixels. Black by default, the colour of the canvas that a fit
  // leaves around a picture.
  uint32_t background = 0;
  // A JPEG over the size limit is decoded at 1/2, 1/4 or 1/8 of its size, never smaller than
  // the canvas this crop draws on (frame/frame.h); without one, than any crop's.
  std::optional<CropFit> crop;
};

struct LoadedPicture {
  Picture picture;
  std::string note;  // what the user should know, such as frames left out; empty if nothing
};

// Loads any picture that the installed Qt image readers know, as 32-bit $00RRGGBB pixels:
// turned upright by its EXIF orientation, in sRGB when it carries a colour profile (an
// untagged picture is taken as sRGB), transparency laid over options.background.
// Refuses, with a FileError, pictures over 100 megapixels or 1 GiB decoded, before decoding
// (a JPEG only when even a reduced size is too large or too small for the crop).
LoadedPicture loadPicture(const std::string& path, const LoadOptions& options);
Picture loadPicture(const std::string& path);  // default options
// The same from bytes in memory; `name` stands for the file in messages.
LoadedPicture loadPictureFromMemory(const uint8_t* data, size_t size, const std::string& name,
                                    const LoadOptions& options);
Picture loadPictureFromMemory(const uint8_t* data, size_t size, const std::string& name);
// The same from a stream read to its end (standard input), up to 1 GiB.
LoadedPicture loadPictureFromStream(int fd, const std::string& name, const LoadOptions& options);

// A program's bytes (.prg), for the decoder: at most one more than the longest Plus/4
// program, so that a longer file is still told as one. Throws FileError for a file that is
// missing, unreadable, empty, a folder, a pipe or a device.
std::vector<uint8_t> readProgram(const std::string& path);
// The same from a stream (standard input); `name` stands for it in messages.
std::vector<uint8_t> readProgramFromStream(int fd, const std::string& name);
// The picture a program made by tavrix shows on a Plus/4 (decodePrg); any other program is
// refused with a FileError "name: what it is".
DecodedPrg decodeProgram(std::span<const uint8_t> bytes, const std::string& name);

// The lower-case file extensions (without dot) of every format the readers offer.
std::vector<std::string> readableFormats();

// PNG: truecolour 8-bit RGB, IHDR, IDAT, IEND only, zlib level 9.
std::vector<uint8_t> encodePng(const Picture& picture);

// Whether a write may replace a file that is already there.
enum class Existing { Replace, Keep };

// Writes through a temporary file in the same folder and a rename, so an existing file
// is either replaced whole or left untouched. With Existing::Keep a file that is there
// (also one that appears meanwhile) is never replaced. Anything there but a regular file
// (a folder, pipe, device or socket) is refused without being opened. Throws FileError.
void writeFileAtomically(const std::string& path, const uint8_t* data, size_t size,
                         Existing existing = Existing::Replace);

void savePng(const Picture& picture, const std::string& path, Existing existing = Existing::Replace);
// The first prg.length bytes.
void savePrg(const PrgImage& prg, const std::string& path, Existing existing = Existing::Replace);

// Writes all of `data` to an open descriptor (standard output); `name` stands for it in
// messages. Throws FileError.
void writeToDescriptor(int fd, const uint8_t* data, size_t size, const std::string& name);

// What an existing path is when it is no regular file ("a named pipe", "a device", "a
// socket", "a folder"); empty for a regular file or nothing. Links are followed.
std::string nonRegularKind(const std::string& path);

}  // namespace tavrix

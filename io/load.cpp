// Picture loading through Qt's image readers. Needs no QGuiApplication: QImageReader
// finds its format plugins without one.
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/stop.h"
#include "frame/frame.h"
#include "io/image_io.h"
#include "io/picture_checks.h"

namespace tavrix {
namespace {

// Qt's own guard behind the checks of declared sizes.
constexpr int kAllocationLimitMb = int(kMaxDecodedBytes >> 20);

// Qt reports a missing file, a folder and an unreadable file all as "File not found";
// the file system says which one it is. Pipes and devices are refused unopened: reading
// them may never end, and opening some devices does something.
void checkReadableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::string target(4096, '\0');
      const ssize_t n = readlink(path.c_str(), target.data(), target.size());
      target.resize(n > 0 ? size_t(n) : 0);
      failToLoad(path, "a dangling symbolic link to " + target);
    }
    failToLoad(path, std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) failToLoad(path, "is a folder, not a picture file");
  if (S_ISFIFO(st.st_mode)) failToLoad(path, "is a named pipe, not a picture file");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) failToLoad(path, "is a device, not a picture file");
  if (!S_ISREG(st.st_mode)) failToLoad(path, "is a socket, not a picture file");
  if (st.st_size == 0) failToLoad(path, "empty file");
}

// The header's declared size, checked before the pixels are decoded.
void checkDeclaredSize(QImageReader& reader, const std::string& name) {
  const QSize size = reader.size();
  if (!size.isValid()) return;  // the format cannot tell before decoding; the allocation limit still holds
  const int bits = reader.imageFormat() == QImage::Format_Invalid
                       ? 32
                       : std::max(32, int(QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel()));
  checkSize(name, size.width(), size.height(), bits / 8);
}

// libtiff prints its errors and warnings on stderr unless the program sets handlers, and
// Qt's TIFF plugin sets none. The library comes with the plugin, so the handlers are set
// once the plugin is loaded; the first error of a read is kept for the message.
thread_local std::string* tiffError = nullptr;

void onTiffError(const char*, const char* format, va_list args) {
  if (!tiffError || !tiffError->empty()) return;
  char text[300];
  std::vsnprintf(text, sizeof text, format, args);
  std::string message = text;
  // Qt opens every TIFF under the stand-in name "foo".
  if (message.rfind("foo: ", 0) == 0) message.erase(0, 5);
  *tiffError = message;
}

void onTiffWarning(const char*, const char*, va_list) {}

void quietTiff() {
  static std::mutex m;
  static bool done = false;
  std::lock_guard<std::mutex> lock(m);
  if (done) return;
  using Handler = void (*)(const char*, const char*, va_list);
  using SetHandler = Handler (*)(Handler);
  for (const char* soname : {"libtiff.so.6", "libtiff.so.5"}) {
    void* lib = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) continue;
    auto setError = reinterpret_cast<SetHandler>(dlsym(lib, "TIFFSetErrorHandler"));
    auto setWarning = reinterpret_cast<SetHandler>(dlsym(lib, "TIFFSetWarningHandler"));
    if (setError) setError(onTiffError);
    if (setWarning) setWarning(onTiffWarning);
    dlclose(lib);  // gives back only this reference; the plugin keeps the library
    done = true;
    return;
  }
}

// TGA has no signature, and an uncompressed one (00 00 02 00 ...) reads as a Windows cursor
// by its content. When the content's format fails, the format the name gives has a turn.
QImage readBySuffix(QIODevice& device, const std::string& name, const QByteArray& triedFormat) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return {};
  const QByteArray suffix = QByteArray::fromStdString(name.substr(dot + 1)).toLower();
  if (suffix.isEmpty() || suffix == triedFormat || !QImageReader::supportedImageFormats().contains(suffix)) return {};
  if (!device.seek(0)) return {};
  QImageReader reader(&device, suffix);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(kAllocationLimitMb);
  if (!reader.canRead()) return {};
  checkDeclaredSize(reader, name);
  return reader.read();
}

[[noreturn]] void failUnreadable(QIODevice& device, const std::string& name) {
  device.seek(0);
  if (looksLikeRleTga(device, name))
    failToLoad(name, "an RLE-compressed TGA picture, which the TGA reader cannot read; convert it to PNG or JPEG first");
  const QByteArray head = device.peek(512);
  failToLoad(name, unreadableReason(std::span(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()))));
}

// The canvas the crop draws on, or the largest any crop draws, for a picture of `size`
// as shown: a reduced decode must not be smaller, or the prescaler would repeat pixels.
QSize canvasNeeded(QSize size, std::optional<CropFit> crop) {
  QSize need;
  for (CropFit c : {CropFit::Crop320x200, CropFit::Fit320x200, CropFit::Crop327x207, CropFit::Fit327x207}) {
    if (crop && c != *crop) continue;
    const DrawRect r = drawingRect(size.width(), size.height(), Framing{c});
    need = need.expandedTo(QSize(int(std::min<int64_t>(r.width, INT32_MAX)), int(std::min<int64_t>(r.height, INT32_MAX))));
  }
  return need;
}

// libjpeg decodes at n/8 of the size. The smallest of 1/8, 1/4 and 1/2 that still covers the
// canvas and keeps within the limits; an invalid size when none does. Sizes are rounded down, so Qt asks
// libjpeg for exactly n/8 (it rounds its own output up, and Qt scales away the odd pixel).
QSize reducedJpegSize(QSize stored, bool turned, std::optional<CropFit> crop) {
  const QSize shown = turned ? stored.transposed() : stored;
  const QSize need = canvasNeeded(shown, crop);
  for (int eighths : {1, 2, 4}) {
    const QSize reduced(int(int64_t(shown.width()) * eighths / 8), int(int64_t(shown.height()) * eighths / 8));
    if (reduced.width() >= need.width() && reduced.height() >= need.height() &&
        fitsLimits(reduced.width(), reduced.height(), 4))
      return turned ? reduced.transposed() : reduced;
  }
  return {};
}

// EXIF orientation n says how the stored rows stand; this turns them upright.
QImage upright(const QImage& image, int orientation) {
  const QTransform quarter = QTransform().rotate(90);  // clockwise
  switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(quarter).mirrored(true, false);  // transposed
    case 6: return image.transformed(quarter);
    case 7: return image.transformed(quarter).mirrored(false, true);  // transversed
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
  }
}

// A tagged picture is converted to sRGB, at 16 bits a channel when it has them; an untagged
// one is sRGB already and keeps its bytes.
void toSrgb(QImage& image) {
  const QColorSpace space = image.colorSpace();
  if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return;
  const bool deep = image.depth() > 32 || image.format() == QImage::Format_Grayscale16;
  const QImage::Format working = image.hasAlphaChannel() ? (deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32)
                                                         : (deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
  if (image.format() != working) image.convertTo(working);
  image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
}

// Transparency is laid over the background, in the picture's own (sRGB) values, as a
// browser shows it. An opaque pixel keeps its bytes. $AARRGGBB (straight alpha) in,
// $00RRGGBB out.
uint32_t overBackground(uint32_t argb, uint32_t background) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb & 0xFFFFFFu;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const uint32_t c = argb >> shift & 255, bg = background >> shift & 255;
    out |= (c * a + bg * (255 - a) + 127) / 255 << shift;
  }
  return out;
}

void overBackground(QImage& image, uint32_t background) {
  image.convertTo(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = 0xFF000000u | overBackground(row[x], background);
  }
}

// Frames and pages after the first are left out; the user hears of it.
std::string framesNote(QImageReader& reader) {
  const QByteArray format = reader.format();
  if (format != "gif" && format != "tiff" && format != "webp") return {};
  const int count = reader.imageCount();
  if (count <= 1) return {};
  const std::string n = std::to_string(count);
  if (format == "tiff") return "a TIFF of " + n + " pages; page 1 is converted";
  return "an animated " + std::string(format == "gif" ? "GIF" : "WebP") + " of " + n + " frames; frame 1 is converted";
}

// The picture as Qt's readers decode it, its frames note in `note`.
QImage readImage(QIODevice& device, const std::string& name, const LoadOptions& options, const FileFacts& facts,
                 std::string& note) {
  // The content decides the format: a JPEG saved as .png still loads. A signature names the
  // reader at once; without one every reader is loaded to ask whether it knows the content,
  // which costs more than reading a small picture.
  const QByteArray signature = formatBySignature(device);
  const bool mayLackReader = signature == "heif" || signature == "avif" || signature == "psd" || signature == "svg";
  if (mayLackReader && !QImageReader::supportedImageFormats().contains(signature))
    failToLoad(name, formatDescription(signature.toStdString()) + ", which none of the installed image readers can read; " +
                         "convert it to PNG or JPEG first");
  QImageReader reader(&device, signature);
  if (!signature.isEmpty()) {
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead()) {  // not what the signature said after all: every reader has a turn
      device.seek(0);
      reader.setDevice(nullptr);
      reader.setFormat({});
      reader.setAutoDetectImageFormat(true);
      reader.setDevice(&device);
    }
  }
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(kAllocationLimitMb);
  reader.setAutoTransform(true);  // JPEG and TIFF orientation; PNG's and WebP's come from facts
  if (!reader.canRead()) {
    if (reader.error() == QImageReader::UnsupportedFormatError || reader.format().isEmpty()) failUnreadable(device, name);
  }
  std::string libraryError;
  if (reader.format() == "tiff") {
    quietTiff();
    tiffError = &libraryError;
  }
  struct Restore {
    ~Restore() { tiffError = nullptr; }
  } restore;

  // Before size(): Qt's TIFF reader counts no further pages once it has read a header.
  note = framesNote(reader);

  const QSize stored = reader.size();
  const bool hugeJpeg = reader.format() == "jpeg" && stored.isValid() && !fitsLimits(stored.width(), stored.height(), 4);
  const QSize reduced = hugeJpeg ? reducedJpegSize(stored, reader.transformation() & QImageIOHandler::TransformationRotate90,
                                                   options.crop)
                                 : QSize();
  if (reduced.isValid()) {
    checkReducedJpeg(facts.jpeg, name, stored.width(), stored.height());
    reader.setScaledSize(reduced);
  } else {
    checkDeclaredSize(reader, name);
  }
  QImage image = reader.read();
  if (image.isNull()) image = readBySuffix(device, name, reader.format());
  if (image.isNull()) {
    switch (reader.error()) {
      case QImageReader::UnsupportedFormatError: failUnreadable(device, name);
      case QImageReader::InvalidDataError:
        failToLoad(name, "damaged or truncated picture data (" +
                       (libraryError.empty() ? reader.errorString().toStdString() : libraryError) + ")");
      default:
        failToLoad(name, "cannot read the picture (" + reader.errorString().toStdString() + ")");
    }
  }
  checkSize(name, image.width(), image.height(), 4);
  return image;
}

// Checks for a stop between its steps: Qt's readers cannot be stopped halfway.
LoadedPicture decodePicture(QIODevice& device, const std::string& name, const LoadOptions& options) {
  FileFacts facts = checkStructure(device, name);
  throwIfStopped();
  LoadedPicture loaded;
  if (!facts.decoded.empty() && facts.orientation <= 1) {
    loaded.picture = std::move(facts.decoded);
    if (facts.alpha)
      for (uint32_t& p : loaded.picture.pixels) p = overBackground(p, options.background);
    return loaded;
  }
  QImage image;
  if (facts.decoded.empty()) {
    image = readImage(device, name, options, facts, loaded.note);
  } else {  // a plain PNG to be turned upright
    const Picture& d = facts.decoded;
    image = QImage(reinterpret_cast<const uchar*>(d.pixels.data()), d.width, d.height, d.width * 4,
                   facts.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32).copy();
  }

  throwIfStopped();
  if (facts.orientation > 1) image = upright(image, facts.orientation);
  toSrgb(image);
  throwIfStopped();
  if (image.hasAlphaChannel()) overBackground(image, options.background);
  else if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
  if (image.isNull()) failToLoad(name, "not enough memory to convert the picture");

  Picture& picture = loaded.picture;
  picture = Picture(image.width(), image.height());
  for (int y = 0; y < picture.height; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    uint32_t* dst = picture.row(y);
    for (int x = 0; x < picture.width; ++x) dst[x] = src[x] & 0x00FFFFFFu;
  }
  return loaded;
}

}  // namespace

LoadedPicture loadPicture(const std::string& path, const LoadOptions& options) {
  checkReadableFile(path);
  // What was checked must be what is read: a file swapped for a pipe in between would block.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) failToLoad(path, std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    failToLoad(path, "is no longer a regular file");
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    failToLoad(path, file.errorString().toStdString());
  }
  return decodePicture(file, path, options);
}

Picture loadPicture(const std::string& path) { return loadPicture(path, LoadOptions{}).picture; }

LoadedPicture loadPictureFromMemory(const uint8_t* data, size_t size, const std::string& name,
                                    const LoadOptions& options) {
  if (size == 0) failToLoad(name, "empty file");
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return decodePicture(buffer, name, options);
}

Picture loadPictureFromMemory(const uint8_t* data, size_t size, const std::string& name) {
  return loadPictureFromMemory(data, size, name, LoadOptions{}).picture;
}

LoadedPicture loadPictureFromStream(int fd, const std::string& name, const LoadOptions& options) {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> block(1 << 16);
  for (;;) {
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failToLoad(name, std::strerror(errno));
    if (n == 0) break;
    if (bytes.size() + size_t(n) > size_t(kMaxDecodedBytes)) failToLoad(name, "too large: more than 1 GiB");
    bytes.insert(bytes.end(), block.begin(), block.begin() + n);
  }
  return loadPictureFromMemory(bytes.data(), bytes.size(), name, options);
}

std::vector<std::string> readableFormats() {
  std::vector<std::string> formats;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    formats.push_back(format.toLower().toStdString());
  return formats;
}

}  // namespace tavrix

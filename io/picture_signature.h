#pragma once
// What a picture file's first bytes and its declared size say, before any reader decodes it:
// the checks every front end makes alike, the browser's included. No Qt.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrix {

// Limits for any picture, checked before it is decoded: a header may declare any size, and
// a few hundred bytes can claim gigapixels.
inline constexpr long long kMaxPixels = 100'000'000;
inline constexpr long long kMaxDecodedBytes = 1LL << 30;

// Throws FileError "name: reason".
[[noreturn]] void failToLoad(const std::string& name, const std::string& reason);

// Refuses a picture with no pixels, more than 100 megapixels, or more than 1 GiB decoded.
void checkSize(const std::string& name, long long width, long long height, int bytesPerPixel);
// checkSize's reason for refusing a size, without a name; empty when the size passes.
std::string sizeProblem(long long width, long long height, int bytesPerPixel);
// Whether checkSize lets a picture of this size pass.
bool fitsLimits(long long width, long long height, int bytesPerPixel);

// The image reader's name for the format that a file's first bytes (up to 1024) announce
// ("png", "jpeg", "gif", "bmp", "tiff", "webp", "ico", and "heif", "avif", "psd", "svg", for
// which a system may have no reader), or empty when they announce none of these.
std::string formatBySignature(std::span<const uint8_t> head);

// How a format is named to the user, with its article ("a HEIC picture"), for a format
// formatBySignature names.
std::string formatDescription(std::string_view format);

// Plain text, ASCII or UTF-8, in the first bytes (up to 512): the commonest file that is no
// picture.
bool looksLikeText(std::span<const uint8_t> head);

// Why a file that no reader takes is no picture, from its first bytes (up to 512): "a text
// file, not a picture" or "not a picture in any format the image readers know".
std::string unreadableReason(std::span<const uint8_t> head);

}  // namespace tavrix

// The trailer stamped into a complete firmware image before each run, so that the
// instrument receives, in the last 128 bytes of its flash area, the SHA-1 digest of
// everything before them. Counted from the end of the file:
//   -128       0x80
//   -127..-69  left as the file holds them
//   -68..-65   bit length of the hashed part (size * 8 - 1024), big-endian
//   -64..-45   SHA-1 digest of the first size - 128 bytes
//   -44..-1    0xFF
// The trailer is not part of what is hashed, so stamping again writes the same bytes.
#pragma once

#include "link/Portcomboost.h"
#include "programming/FileForUpdate.h"

#include <string>

constexpr int64_t firmwareTrailerSize = 128;

// Rewrites the trailer in place when the file is exactly as large as area; leaves any
// other file unchanged. A complete image that cannot be opened for writing (a
// read-only file) is left unchanged too, without error, and one Warning line naming
// the file says that its trailer could not be updated.
// Throws std::runtime_error naming the file when it cannot be read or holds fewer
// than 128 bytes (nothing is written then), and when a write, the flush to disk or
// the close fails: a run must never start on a file whose stamping failed. Such a
// failure may leave the trailer partly rewritten; the next stamping that succeeds
// rewrites it whole. UI thread; logs only that warning.
void stampFirmwareTrailer(const std::string& path, const FlashArea& area,
                          const FileForUpdateOpener& openForUpdate = openFileForUpdate);

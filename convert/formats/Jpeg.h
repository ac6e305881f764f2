#pragma once

#include <string_view>

// JPEG: its signature and the count of its scans.
namespace kolvara {

// True when head starts with a JPEG's start-of-image marker and another marker.
bool IsJpegSignature(std::string_view head);

// A progressive JPEG decodes the whole picture once per scan; real encoders
// write about ten. Files with more scans are refused before decoding, so that a
// small file cannot keep the decoder busy for minutes.
inline constexpr int kMaxJpegScans = 100;

// The number of scans (start-of-scan markers) of a JPEG file, counting no
// further than stopAfter + 1. Walks the marker segments and skips their
// payloads and the entropy-coded data, so thumbnails in APPn segments do not
// count. A file that ends early gives what was counted so far.
int JpegScanCount(std::string_view bytes, int stopAfter);

}  // namespace kolvara

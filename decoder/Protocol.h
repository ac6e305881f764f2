#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/PictureFormat.h"

// Every picture is decoded or drawn by the decoder helper kolvara-decoder, a
// process that can do next to nothing but turn the picture's bytes into
// pixels (decoder/Sandbox.h), so that whatever a hostile file does to a
// decoder ends as a refusal in the program. This is what the program and the
// helper agree on: the limits, the request and the answer.
//
// Request: the helper is started as
//   kolvara-decoder FORMAT CPU_SECONDS ADDRESS_SPACE_BYTES
// (FORMAT is a DecoderFormatName) with two more descriptors: 3, a sealed
// memory file holding exactly the picture's bytes, and 4, a sealed memory
// file of kPixelBufferBytes into which it writes the pixels, height rows of
// width words 0xFFRRGGBB (in the machine's own order) one after the other:
// the picture upright, in sRGB and drawn on white.
// Answer: messages of kDecoderMessageSize bytes on standard output: SIZE
// with the picture's width and height before any pixel is written, then ROWS
// with the number of rows from the top that hold their final pixels, as they
// come, and DONE once every row is reported and the picture has passed
// every check, just before the helper ends with status 0: the program may
// take the picture then, without waiting for the process to end. Exit
// status 0 once all rows are reported; any other exit status is a
// DecoderFailure. With kTooLarge, SIZE announces the size refused.
namespace kolvara {

inline constexpr const char* kDecoderHelperName = "kolvara-decoder";

// The pixel memory handed to the helper: room for the largest picture.
inline constexpr uint64_t kPixelBufferBytes = uint64_t{kMaxPicturePixels} * 4;

// The most of a file that is read, by format. A metafile is read only as far
// as its header says it goes, and never beyond kMaxMetafileBytes (more than a
// picture of the largest size as an uncompressed bitmap).
inline constexpr uint64_t kMaxMetafileBytes = uint64_t{256} << 20;
// An SVG file; none is drawn whose compressed form (svgz) inflates to more
// than kMaxSvgInflatedBytes.
inline constexpr uint64_t kMaxSvgBytes = uint64_t{16} << 20;
inline constexpr uint64_t kMaxSvgInflatedBytes = uint64_t{64} << 20;
// A HEIF, AVIF or JPEG XL file (the largest camera photos stay far below).
inline constexpr uint64_t kMaxPhotoBytes = uint64_t{256} << 20;
// Any other raster file: the largest picture uncompressed at 8 bytes a pixel.
inline constexpr uint64_t kMaxRasterBytes = uint64_t{512} << 20;

// The most bytes read of a file in the format.
uint64_t MaxPictureBytes(PictureFormat format);

// The most any picture is given: CPU seconds (the wall clock gets three
// times that) and address space.
inline constexpr int kMaxDecoderCpuSeconds = 120;
inline constexpr uint64_t kMaxDecoderAddressSpace = uint64_t{3} << 30;

struct DecoderLimits {
    int cpuSeconds = 0;
    std::chrono::milliseconds wallClock{0};  // the program kills the helper after this
    uint64_t addressSpace = 0;
};

// The limits for drawing a metafile of `bytes` bytes at `size`. They grow
// with the pixels and the bytes to draw, so that the smallest pictures, the
// usual ones, are given up on soonest.
DecoderLimits DecoderLimitsFor(PixelSize size, uint64_t bytes);

// The limits for any other picture of `bytes` bytes. Its size is known only
// once the helper has read it, so they are those of the largest picture
// allowed (kMaxPicturePixels).
DecoderLimits UnsizedLimitsFor(uint64_t bytes);

// The helper's name for a format. JPEG has two: the direct decoder, which
// starts quickest, and Qt's, for what the direct one leaves.
const char* DecoderFormatName(PictureFormat format, bool jpegThroughQt = false);
// The format and decoder a name stands for; std::nullopt for none.
struct DecoderFormat {
    PictureFormat format;
    bool jpegThroughQt = false;
};
std::optional<DecoderFormat> DecoderFormatNamed(std::string_view name);

// Why the helper drew nothing; its exit status.
enum class DecoderFailure : int {
    kBadRequest = 80,       // arguments or input not as agreed
    kSandbox = 81,          // the limits or the sandbox could not be set up
    kNoSize = 82,           // the header gives no size, or one outside the limits
    kEmfBroken = 83,        // the EMF records are cut short or broken
    kEmfRecords = 84,       // the EMF player refused the records
    kWmfRecords = 87,       // the WMF player refused the records
    kOutOfMemory = 89,      // the picture's pixels could not be allocated
    kSvgCompressed = 90,    // svgz: the gzip data is broken or inflates beyond the limit
    kSvgXml = 91,           // not well-formed XML, an entity that expands too far included
    kSvgNotSvg = 92,        // the root element is no <svg>
    kSvgExternalFile = 93,  // an image, an href or a url(...) refers outside the document
    kSvgRefused = 94,       // the SVG renderer refused the document
    kSvgNoSize = 95,        // neither the lengths nor the view box give a size
    kTooLarge = 96,         // the size is outside the limits; SIZE announces it
    kBroken = 97,           // the data is broken or cut short
    kUnsupported = 98,      // a kind of picture within the format that the decoder cannot read
    kNoImage = 99,          // the file holds no picture
    kWrongFormat = 100,     // the content is not in the format asked for
    // SVG documents refused by the check before the renderer (SvgBounds.h)
    kSvgStyleSheet = 101,       // an xml-stylesheet instruction or an @import
    kSvgExternalEntity = 102,   // an external or a parameter entity
    kSvgEntityExpansion = 103,  // entity references expand too far
    kSvgEmbeddedImage =
        104,  // an image's data: URL holds neither raster data nor a plain SVG document
    kSvgNestedDocuments = 105,  // SVG in an image in SVG, nested too deep
    kSvgNesting = 106,          // elements nested too deep, references followed included
    kSvgReferenceChain = 107,   // references that loop, or chain too long
    kSvgDrawnElements = 108,    // too many elements to draw, references followed included
    kSvgPoints = 109,           // too many points in a shape or in all of them
    kSvgDashes = 110,           // dashed outlines that make too many dashes
    kUnreadable = 111,          // the decoder failed and gives no reason
    kJpegForQt = 112,           // the direct JPEG decoder leaves this picture to Qt's
};

// The reason shown in the message for a failure; std::nullopt for an exit
// status that is no DecoderFailure, for kOutOfMemory, which is shown as the
// program's message for resources, for kWrongFormat, which names the
// format, and for kJpegForQt, which the program handles itself. (kTooLarge
// has a reason for when the decoder cannot announce the size it refused.)
std::optional<std::string> DecoderFailureReason(int exitStatus);

// The helper's messages.
inline constexpr size_t kDecoderMessageSize = 12;
enum class DecoderMessageKind { kSize, kRows, kDone };
struct DecoderMessage {
    DecoderMessageKind kind;
    uint32_t first;   // SIZE: the width; ROWS: the rows done; DONE: 0
    uint32_t second;  // SIZE: the height; ROWS and DONE: 0
};
std::string EncodeDecoderMessage(const DecoderMessage& message);
// std::nullopt when the bytes are no message.
std::optional<DecoderMessage> DecodeDecoderMessage(std::string_view bytes);

}  // namespace kolvara

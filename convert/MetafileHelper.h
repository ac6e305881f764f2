#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/PictureFormat.h"

// Metafiles and SVG pictures are drawn, and HEIF, AVIF and JPEG XL photos
// decoded, by libraries that a hostile file can crash, keep busy for ever or
// (SVG) lead to other files, so that happens in a helper process of their
// own, under limits that no real picture reaches.
// This is what the program and the helper agree on: the limits, the request
// and the answer.
//
// Request: the helper is started as
//   kolvara-metafile emf|wmf|svg|heif|jxl BYTES CPU_SECONDS ADDRESS_SPACE_BYTES
// (heif for AVIF too)
// and reads exactly BYTES bytes of the file on standard input.
// Answer: exit status 0 and, on standard output, a header (the four bytes
// "KMF1", the width and the height as 32-bit little-endian numbers) followed
// by height rows of width pixels, 0xFFRRGGBB as 32-bit numbers in the
// machine's own order. Any other exit status is a MetafileFailure; with
// kTooLarge the header alone comes first, announcing the size refused.
namespace kolvara {

inline constexpr const char* kMetafileHelperName = "kolvara-metafile";

// No metafile longer than this is read (256 MiB: more than a picture of the
// largest size as an uncompressed bitmap).
inline constexpr uint64_t kMaxMetafileBytes = uint64_t{256} << 20;

// No SVG file longer than this is read, and none is drawn whose compressed
// form (svgz) inflates to more than kMaxSvgInflatedBytes.
inline constexpr uint64_t kMaxSvgBytes = uint64_t{16} << 20;
inline constexpr uint64_t kMaxSvgInflatedBytes = uint64_t{64} << 20;

// No HEIF, AVIF or JPEG XL file longer than this is read (the largest camera
// photos stay far below).
inline constexpr uint64_t kMaxPhotoBytes = uint64_t{256} << 20;

// The most any metafile is given: CPU seconds (the wall clock gets three
// times that) and address space.
inline constexpr int kMaxMetafileCpuSeconds = 120;
inline constexpr uint64_t kMaxMetafileAddressSpace = uint64_t{3} << 30;

struct MetafileLimits {
    int cpuSeconds = 0;
    std::chrono::milliseconds wallClock{0};  // the program kills the helper after this
    uint64_t addressSpace = 0;
};

// The limits for drawing a metafile of `bytes` bytes at `size`. They grow
// with the pixels and the bytes to draw, so that the smallest pictures, the
// usual ones, are given up on soonest.
MetafileLimits MetafileLimitsFor(PixelSize size, uint64_t bytes);

// The limits for drawing an SVG file, or decoding a HEIF, AVIF or JPEG XL
// file, of `bytes` bytes. Its size is known only once the helper has read it,
// so they are those of the largest picture allowed (kMaxPicturePixels).
MetafileLimits UnsizedLimitsFor(uint64_t bytes);

// Why the helper drew nothing; its exit status.
enum class MetafileFailure : int {
    kBadRequest = 80,         // arguments or input not as agreed
    kSandbox = 81,            // the limits or the filter could not be set up
    kNoSize = 82,             // the header gives no size, or one outside the limits
    kEmfBroken = 83,          // the EMF records are cut short or broken
    kEmfRecords = 84,         // the EMF converter refused the records
    kEmfSvg = 85,             // the converter's SVG could not be read
    kWmfLibrary = 86,         // libwmf could not be set up
    kWmfRecords = 87,         // libwmf refused the records
    kWmfEmpty = 88,           // the WMF draws nothing
    kOutOfMemory = 89,        // the picture's pixels could not be allocated
    kSvgCompressed = 90,      // svgz: the gzip data is broken or inflates beyond the limit
    kSvgXml = 91,             // not well-formed XML, an entity that expands too far included
    kSvgNotSvg = 92,          // the root element is no <svg>
    kSvgExternalFile = 93,    // an image, an href or a url(...) refers outside the document
    kSvgRefused = 94,         // the SVG renderer refused the document
    kSvgNoSize = 95,          // neither the lengths nor the view box give a size
    kTooLarge = 96,           // the size is outside the limits; the header announces it
    kPhotoBroken = 97,        // HEIF, AVIF, JPEG XL: the data is broken or cut short
    kPhotoUnsupported = 98,   // a kind of picture within the format that the decoder cannot read
    kPhotoNoImage = 99,       // the file holds no picture
    kPhotoWrongFormat = 100,  // the content is not in the format asked for
    // SVG documents refused by the check before the renderer (convert/SvgBounds.h)
    kSvgStyleSheet = 101,       // an xml-stylesheet instruction or an @import
    kSvgExternalEntity = 102,   // an external or a parameter entity
    kSvgEntityExpansion = 103,  // entity references expand too far
    kSvgEmbeddedImage = 104,    // an image's data: URL holds neither raster data nor a plain SVG document
    kSvgNestedDocuments = 105,  // SVG in an image in SVG, nested too deep
    kSvgNesting = 106,          // elements nested too deep, references followed included
    kSvgReferenceChain = 107,   // references that loop, or chain too long
    kSvgDrawnElements = 108,    // too many elements to draw, references followed included
    kSvgPoints = 109,           // too many points in a shape or in all of them
    kSvgDashes = 110,           // dashed outlines that make too many dashes
};

// The reason shown in the message for a failure; std::nullopt for an exit
// status that is no MetafileFailure, and for kOutOfMemory, which is shown as
// the program's message for resources.
std::optional<std::string> MetafileFailureReason(int exitStatus);

inline constexpr size_t kMetafileAnswerHeaderSize = 12;
std::string MetafileAnswerHeader(PixelSize size);
// The size an answer header announces; std::nullopt when it is no header.
std::optional<PixelSize> ReadMetafileAnswerHeader(std::string_view header);

}  // namespace kolvara

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/PictureFormat.h"
#include "decoder/Protocol.h"

// The decoders that need Qt or large libraries live in modules that the
// helper loads, before it enters its sandbox, only for the formats that need
// them, so that the helper starts quickest for the commonest pictures.
namespace kolvara {

// Where a decoder puts the picture: the answer of Protocol.h.
class PixelSink {
  public:
    virtual ~PixelSink() = default;
    // Announces the picture's size and gives the memory of its rows (width
    // pixels each, one after the other); nullptr when the size is outside the
    // limits or the memory cannot be had.
    virtual uint32_t* Begin(PixelSize size) = 0;
    // Rows [0, rows) hold their final pixels.
    virtual void RowsDone(int32_t rows) = 0;
};

class DecoderModule {
  public:
    virtual ~DecoderModule() = default;
    // Loads what decoding the format will need (plugins, fonts) before the
    // sandbox closes; adds the folders that must stay readable. False when
    // that fails.
    virtual bool Prepare(const DecoderFormat& format,
                         std::vector<std::string>* readableFolders) = 0;
    // Decodes bytes (writable: a private copy) of the format into sink,
    // upright, in sRGB and on white; the failure, or std::nullopt once every
    // row is done.
    virtual std::optional<DecoderFailure> Decode(const DecoderFormat& format, std::span<char> bytes,
                                                 PixelSink& sink) = 0;
};

// The function that every module exports, by this name.
using DecoderModuleEntry = DecoderModule* (*)();
inline constexpr const char* kDecoderModuleEntry = "kolvara_decoder_module";

// The module for a format, a file beside the helper; empty for the formats
// that the helper decodes itself.
std::string DecoderModuleFor(const DecoderFormat& format);

}  // namespace kolvara

#include "decoder/jpeg/JpegDecoder.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace kolvara {
namespace {

// Pixels as the 32-bit words 0xffRRGGBB, with the fourth byte set to 0xff by
// the library.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr J_COLOR_SPACE kRgb32Layout = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kRgb32Layout = JCS_EXT_ARGB;
#endif

struct ErrorJump : jpeg_error_mgr {
    std::jmp_buf jump;
};

extern "C" void JumpOnError(j_common_ptr info) {
    std::longjmp(static_cast<ErrorJump*>(info->err)->jump, 1);
}

extern "C" void DropMessage(j_common_ptr) {}

// The library's state; the functions that call into the library keep only
// trivially destructible locals, since an error leaves them by longjmp.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorJump errors{};
    bool created = false;

    Decompressor() {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = JumpOnError;
        errors.output_message = DropMessage;  // warnings such as a cut-off file
    }
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Reads up to the frame header; true for a grey or three-component
    // picture, and with cmyk for a four-component one, decoded as CMYK.
    bool ReadHeader(const unsigned char* data, unsigned long size, bool cmyk) {
        if (setjmp(errors.jump)) return false;
        jpeg_create_decompress(&info);
        created = true;
        jpeg_mem_src(&info, data, size);
        jpeg_read_header(&info, TRUE);
        if (cmyk && info.num_components == 4 &&
            (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)) {
            info.out_color_space = JCS_CMYK;
        } else if ((info.num_components == 3 &&
                    (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB)) ||
                   (info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE)) {
            info.out_color_space = kRgb32Layout;
        } else {
            return false;
        }
        jpeg_calc_output_dimensions(&info);
        return info.output_components == 4;
    }

    // Decodes every row into rows[y], from the top, telling rowsDone how far it has come.
    bool ReadPixels(JSAMPROW* rows, const std::function<void(int32_t)>& rowsDone) {
        if (setjmp(errors.jump)) return false;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            const JDIMENSION y = info.output_scanline;
            if (jpeg_read_scanlines(&info, rows + y, info.output_height - y) == 0) return false;
            if (rowsDone) rowsDone(static_cast<int32_t>(info.output_scanline));
        }
        jpeg_finish_decompress(&info);
        return true;
    }
};

}  // namespace

struct JpegDecoding::State {
    Decompressor decompressor;
    // Taken from the header: the library writes its own fields while it decodes.
    int width = 0;
    int height = 0;
    bool cmyk = false;
    bool cmykInverted = false;
    bool grey = false;
};

JpegDecoding::JpegDecoding() : state_(std::make_unique<State>()) {}
JpegDecoding::~JpegDecoding() = default;

std::unique_ptr<JpegDecoding> JpegDecoding::Start(std::string_view bytes, bool cmyk) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8)
        return nullptr;
    std::unique_ptr<JpegDecoding> decoding(new JpegDecoding);
    State& s = *decoding->state_;
    if (!s.decompressor.ReadHeader(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<unsigned long>(bytes.size()), cmyk))
        return nullptr;
    s.width = static_cast<int>(s.decompressor.info.output_width);
    s.height = static_cast<int>(s.decompressor.info.output_height);
    s.cmyk = s.decompressor.info.out_color_space == JCS_CMYK;
    s.cmykInverted = s.cmyk && s.decompressor.info.saw_Adobe_marker;
    s.grey = s.decompressor.info.jpeg_color_space == JCS_GRAYSCALE;
    return decoding;
}

int JpegDecoding::Width() const { return state_->width; }

int JpegDecoding::Height() const { return state_->height; }

bool JpegDecoding::IsCmyk() const { return state_->cmyk; }

bool JpegDecoding::CmykInverted() const { return state_->cmykInverted; }

bool JpegDecoding::IsGrey() const { return state_->grey; }

bool JpegDecoding::DecodeRows(uint32_t* pixels, ptrdiff_t stride,
                              const std::function<void(int32_t rows)>& rowsDone) {
    std::vector<JSAMPROW> rows(static_cast<size_t>(Height()));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = reinterpret_cast<JSAMPROW>(pixels + static_cast<ptrdiff_t>(y) * stride);
    return state_->decompressor.ReadPixels(rows.data(), rowsDone);
}

}  // namespace kolvara

#include "convert/qt/JpegDecoder.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/LargeMemory.h"

namespace kolvara {
namespace {

// Pixels as the 32-bit words of QImage::Format_RGB32 (0xffRRGGBB), with the
// fourth byte set to 0xff by the library.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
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

    // Reads up to the frame header; true for a three-component picture.
    bool ReadHeader(const unsigned char* data, unsigned long size) {
        if (setjmp(errors.jump)) return false;
        jpeg_create_decompress(&info);
        created = true;
        jpeg_mem_src(&info, data, size);
        jpeg_read_header(&info, TRUE);
        if (info.num_components != 3 ||
            (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB))
            return false;
        info.out_color_space = kRgb32Layout;
        jpeg_calc_output_dimensions(&info);
        return info.output_components == 4;
    }

    // Decodes every row into rows[y].
    bool ReadPixels(JSAMPROW* rows) {
        if (setjmp(errors.jump)) return false;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            const JDIMENSION y = info.output_scanline;
            if (jpeg_read_scanlines(&info, rows + y, info.output_height - y) == 0) return false;
        }
        jpeg_finish_decompress(&info);
        return true;
    }
};

struct LargeBlock {
    void* data;
    size_t size;
};

void FreeBlock(void* block) {
    auto* b = static_cast<LargeBlock*>(block);
    FreeLarge(b->data, b->size);
    delete b;
}

}  // namespace

std::optional<QImage> DecodeJpegRgb(std::string_view bytes,
                                    const std::function<void(int width, int height)>& checkSize) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8)
        return std::nullopt;
    Decompressor d;
    if (!d.ReadHeader(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<unsigned long>(bytes.size())))
        return std::nullopt;
    const int width = static_cast<int>(d.info.output_width);
    const int height = static_cast<int>(d.info.output_height);
    checkSize(width, height);

    const size_t stride = static_cast<size_t>(width) * 4;
    const size_t size = stride * static_cast<size_t>(height);
    std::unique_ptr<LargeBlock, void (*)(void*)> owned(new LargeBlock{AllocateLarge(size), size},
                                                       FreeBlock);
    if (!owned->data) return std::nullopt;
    std::vector<JSAMPROW> rows(static_cast<size_t>(height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = static_cast<JSAMPROW>(owned->data) + y * stride;
    if (!d.ReadPixels(rows.data())) return std::nullopt;

    QImage image(static_cast<uchar*>(owned->data), width, height, static_cast<qsizetype>(stride),
                 QImage::Format_RGB32, FreeBlock, owned.get());
    if (image.isNull()) return std::nullopt;
    owned.release();  // the image frees the pixels from here on
    return image;
}

}  // namespace kolvara

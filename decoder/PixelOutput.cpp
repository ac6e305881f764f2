#include "decoder/PixelOutput.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <algorithm>

#include "common/FileWrite.h"
#include "decoder/Protocol.h"

namespace kolvara {

PixelOutput::PixelOutput(int pixelFd, int messageFd) : pixelFd_(pixelFd), messageFd_(messageFd) {}

PixelOutput::~PixelOutput() {
    if (pixels_) munmap(pixels_, mappedBytes_);
}

uint32_t* PixelOutput::Begin(PixelSize size) {
    if (pixels_ || refused_) return nullptr;  // one picture only
    size_ = size;
    const bool allowed = PictureSizeAllowed(size);
    // A size outside the limits goes back only for the program's message.
    const auto side = [](int64_t n) { return static_cast<uint32_t>(n < 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFF : n); };
    if (!WriteAll(messageFd_, EncodeDecoderMessage({DecoderMessageKind::kSize, side(size.width),
                                                    side(size.height)})))
        return nullptr;
    if (!allowed) {
        refused_ = true;
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(size.width * size.height) * 4;
    struct stat info {};
    if (fstat(pixelFd_, &info) != 0 || static_cast<uint64_t>(info.st_size) < bytes) return nullptr;
    // The decoder writes straight into the pixel file, whose pages are made
    // in one call rather than faulted one at a time.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pixelFd_, 0);
    if (memory == MAP_FAILED) return nullptr;
    madvise(memory, bytes, MADV_POPULATE_WRITE);
    pixels_ = static_cast<char*>(memory);
    mappedBytes_ = bytes;
    // Rows are reported in steps of a 64th of the picture at least, so that
    // the messages cost nothing next to the decoding.
    rowsStep_ = std::max<int32_t>(1, static_cast<int32_t>(size.height / 64));
    return reinterpret_cast<uint32_t*>(pixels_);
}

void PixelOutput::RowsDone(int32_t rows) {
    if (!pixels_ || rows <= rowsDone_ || rows > size_.height) return;
    rowsDone_ = rows;
    if (rows < size_.height && rows - rowsSent_ < rowsStep_) return;
    if (!Send()) {
        // The program reads nothing more: the picture stays incomplete.
        munmap(pixels_, mappedBytes_);
        pixels_ = nullptr;
    }
}

bool PixelOutput::Send() {
    rowsSent_ = rowsDone_;
    return WriteAll(messageFd_, EncodeDecoderMessage({DecoderMessageKind::kRows,
                                                      static_cast<uint32_t>(rowsDone_), 0}));
}

bool PixelOutput::Complete() const { return pixels_ && rowsSent_ == size_.height; }

}  // namespace kolvara

#include "decoder/PixelOutput.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include "common/FileWrite.h"
#include "decoder/Protocol.h"

namespace kolvara {

PixelOutput::PixelOutput(int pixelFd, int messageFd) : pixelFd_(pixelFd), messageFd_(messageFd) {}

PixelOutput::~PixelOutput() {
    if (mapped_) munmap(mapped_, mappedBytes_);
}

uint32_t* PixelOutput::Begin(PixelSize size) {
    if (mapped_ || refused_) return nullptr;  // one picture only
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
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pixelFd_, 0);
    if (mapped == MAP_FAILED) return nullptr;
    mapped_ = mapped;
    mappedBytes_ = bytes;
    return static_cast<uint32_t*>(mapped);
}

void PixelOutput::RowsDone(int32_t rows) {
    if (!mapped_ || rows <= rowsDone_ || rows > size_.height) return;
    rowsDone_ = rows;
    WriteAll(messageFd_, EncodeDecoderMessage({DecoderMessageKind::kRows,
                                               static_cast<uint32_t>(rows), 0}));
}

bool PixelOutput::Complete() const { return mapped_ && rowsDone_ == size_.height; }

}  // namespace kolvara

#include "decoder/PixelOutput.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "common/FileWrite.h"
#include "decoder/Protocol.h"

namespace kolvara {

PixelOutput::PixelOutput(int pixelFd, int messageFd) : pixelFd_(pixelFd), messageFd_(messageFd) {}

namespace {

// The pages are made in pieces this large, ahead of the decoder.
constexpr size_t kPopulateStep = size_t{2} << 20;

}  // namespace

PixelOutput::~PixelOutput() { Unmap(); }

void PixelOutput::Unmap() {
    if (populating_.joinable()) populating_.join();
    if (pixels_) munmap(pixels_, mappedBytes_);
    pixels_ = nullptr;
}

uint32_t* PixelOutput::Begin(PixelSize size) {
    if (pixels_ || refused_) return nullptr;  // one picture only
    size_ = size;
    const bool allowed = PictureSizeAllowed(size);
    // A size outside the limits goes back only for the program's message.
    const auto side = [](int64_t n) {
        return static_cast<uint32_t>(n < 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFF : n);
    };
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
    // The decoder writes straight into the pixel file. Its pages are made on
    // a thread of their own, a piece at a time from the top, while the
    // decoder fills them: made in a few calls rather than faulted one at a
    // time, and beside the decoding rather than before it.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pixelFd_, 0);
    if (memory == MAP_FAILED) return nullptr;
    pixels_ = static_cast<char*>(memory);
    mappedBytes_ = bytes;
    const auto populate = [memory, bytes] {
        for (size_t done = 0; done < bytes; done += kPopulateStep)
            madvise(static_cast<char*>(memory) + done, std::min(kPopulateStep, bytes - done),
                    MADV_POPULATE_WRITE);
    };
    try {
        populating_ = std::thread(populate);
    } catch (const std::system_error&) {
        populate();  // no thread to be had: the pages are made first
    }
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
        Unmap();
    }
}

bool PixelOutput::Send() {
    rowsSent_ = rowsDone_;
    return WriteAll(messageFd_, EncodeDecoderMessage({DecoderMessageKind::kRows,
                                                      static_cast<uint32_t>(rowsDone_), 0}));
}

bool PixelOutput::Complete() const { return pixels_ && rowsSent_ == size_.height; }

bool PixelOutput::SendDone() {
    return Complete() &&
           WriteAll(messageFd_, EncodeDecoderMessage({DecoderMessageKind::kDone, 0, 0}));
}

}  // namespace kolvara

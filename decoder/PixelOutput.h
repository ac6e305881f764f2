#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/Module.h"

namespace kolvara {

// The helper's side of the answer: the decoder writes its rows straight into
// the pixel memory file the program reads, mapped once with all its pages
// made in one call, and each step of rows done is reported with a message on
// standard output. No copy of the picture is made: a second one would be
// fresh memory to clear, which costs more than the decoding on some systems.
class PixelOutput : public PixelSink {
  public:
    PixelOutput(int pixelFd, int messageFd);
    ~PixelOutput() override;
    PixelOutput(const PixelOutput&) = delete;
    PixelOutput& operator=(const PixelOutput&) = delete;

    // Announces the size; for one outside the limits, that is all (the
    // helper then ends with kTooLarge).
    uint32_t* Begin(PixelSize size) override;
    void RowsDone(int32_t rows) override;

    // True once Begin has announced a size outside the limits.
    bool Refused() const { return refused_; }
    // True once every row of the picture begun is done.
    bool Complete() const;

  private:
    int pixelFd_;
    int messageFd_;
    // Sends the rows done since the last report; false when that fails.
    bool Send();

    char* pixels_ = nullptr;  // the decoder's memory
    size_t mappedBytes_ = 0;
    PixelSize size_{};
    int32_t rowsDone_ = 0;
    int32_t rowsSent_ = 0;  // the rows last reported to the program
    int32_t rowsStep_ = 1;
    bool refused_ = false;
};

}  // namespace kolvara

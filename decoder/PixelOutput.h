#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

#include "decoder/Module.h"

namespace kolvara {

// The helper's side of the answer: the decoder writes its rows straight into
// the pixel memory file the program reads, mapped once, its pages made by a
// thread of their own ahead of the decoder, and each step of rows done is
// reported with a message on standard output. No copy of the picture is
// made: a second one would be fresh memory to clear, which on some systems
// costs as much as the decoding.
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
    // Tells the program that the picture is whole and has passed every
    // check; false when that fails.
    bool SendDone();

  private:
    int pixelFd_;
    int messageFd_;
    // Sends the rows done since the last report; false when that fails.
    bool Send();
    // Waits for the pages to be made and unmaps the pixel file.
    void Unmap();

    char* pixels_ = nullptr;  // the pixel file, mapped
    size_t mappedBytes_ = 0;
    PixelSize size_{};
    int32_t rowsDone_ = 0;
    int32_t rowsSent_ = 0;  // the rows last reported to the program
    int32_t rowsStep_ = 1;
    bool refused_ = false;
    std::thread populating_;  // making the pixel file's pages
};

}  // namespace kolvara

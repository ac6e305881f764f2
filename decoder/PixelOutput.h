#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/Module.h"

namespace kolvara {

// The helper's side of the answer: rows into the shared pixel memory,
// messages on standard output.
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
    void* mapped_ = nullptr;
    size_t mappedBytes_ = 0;
    PixelSize size_{};
    int32_t rowsDone_ = 0;
    bool refused_ = false;
};

}  // namespace kolvara

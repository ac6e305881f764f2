#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"
#include "convert/PictureFormat.h"
#include "convert/Raster.h"
#include "decoder/Protocol.h"

// The program's side of the decoder helper (decoder/Protocol.h): the
// picture's bytes go in as a sealed memory file, the pixels come back in
// another one that the program maps read-only, without a copy.
namespace kolvara {

// Stops loads from another thread: a helper that is running is killed at
// once and the load ends with LoadCancelled.
class LoadCancel {
  public:
    LoadCancel();
    LoadCancel(const LoadCancel&) = delete;
    LoadCancel& operator=(const LoadCancel&) = delete;
    void Cancel();
    bool Cancelled() const;
    // Readable once cancelled.
    int Fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

// Thrown by a load that was cancelled.
struct LoadCancelled {};

// How a load runs: what may stop it, and which program decodes.
struct LoadOptions {
    const LoadCancel* cancel = nullptr;
    // The decoder helper; empty: the one DecoderHelperPath finds.
    QString helper;
};

// A picture's bytes, held for the helper in a sealed memory file that
// nobody can change any more, and mapped read-only for the program's own
// checks.
class PictureBytes {
  public:
    PictureBytes() = default;
    ~PictureBytes();
    PictureBytes(PictureBytes&& other) noexcept;
    PictureBytes& operator=(PictureBytes&& other) noexcept;

    // Up to `length` bytes of the open file from offset 0, read with pread
    // (never mapped: a file that shrinks or fails cannot take the program
    // down): fewer when the file ends first. std::nullopt with errno set when
    // reading fails, or cancel is cancelled (errno ECANCELED).
    static std::optional<PictureBytes> Read(int fd, uint64_t length, const LoadCancel* cancel);
    // A copy of bytes in memory. std::nullopt when there is no memory for it.
    static std::optional<PictureBytes> Copy(std::string_view bytes);

    std::string_view View() const { return {data_, size_}; }
    int Fd() const { return fd_.get(); }

  private:
    // Seals the memory file and maps it read-only; false on failure.
    bool Seal();
    UniqueFd fd_;
    const char* data_ = nullptr;
    size_t size_ = 0;
};

// What a run of the helper ended with.
struct DecoderOutcome {
    QImage image;                       // RGB32, the picture; null when there is none
    std::string reason;                 // otherwise why not, for the program's message
    bool outOfResources = false;        // the picture's pixels could not be had
    bool wrongFormat = false;           // the content is not in the format asked for
    bool jpegForQt = false;             // the direct JPEG decoder left the picture
    bool cancelled = false;             // ended by a LoadCancel
    std::optional<PixelSize> tooLarge;  // the size the helper found, outside the limits
};

// One run of the helper on a thread of its own: the rows can be read as soon
// as they come. Destroying it kills a helper still running.
class DecoderRun : public RowProgress {
  public:
    // expected: the size the answer must have (a metafile's header gives
    // it); std::nullopt takes the size the helper finds.
    DecoderRun(const PictureBytes& bytes, const DecoderFormat& format,
               std::optional<PixelSize> expected, const LoadOptions& options);
    ~DecoderRun() override;
    DecoderRun(const DecoderRun&) = delete;
    DecoderRun& operator=(const DecoderRun&) = delete;

    // Waits until the picture's size is known: its pixels, whose rows may be
    // read as WaitForRows reports them; std::nullopt when the run ended
    // without a picture.
    std::optional<RasterView> WaitForPixels() const;
    bool WaitForRows(int32_t count) const override;
    // Waits for the end: the helper's, or its DONE.
    DecoderOutcome Finish();

  private:
    // True once DONE has settled the outcome.
    bool Settled() const;
    struct State;
    std::shared_ptr<State> state_;
};

// The helper: beside the running program (the build tree), else where the
// install layout puts it relative to the program (<prefix>/libexec/kolvara
// for <prefix>/bin), else at the install prefix. Empty when none is there.
QString DecoderHelperPath();

}  // namespace kolvara

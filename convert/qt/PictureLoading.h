#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "convert/PictureFormat.h"
#include "convert/qt/DecoderProcess.h"
#include "convert/qt/Picture.h"

namespace kolvara {

struct LoadedPicture {
    Picture picture;
    // The pixels that View() gave were given up part way and the picture was
    // decoded again by another decoder: whatever was read of them is void.
    bool decodedAgain = false;
};

// A picture being loaded. Every picture is decoded by the decoder helper;
// its rows come in from the top, so that a conversion can work on the rows
// already there.
class PictureLoading {
  public:
    // Starts decoding bytes of the format; shown names the picture in messages.
    // expected: the size a metafile's header gives.
    PictureLoading(PictureBytes bytes, const QString& shown, PictureFormat format,
                   std::optional<PixelSize> expected, const LoadOptions& options);
    ~PictureLoading();  // kills a helper still running
    PictureLoading(const PictureLoading&) = delete;
    PictureLoading& operator=(const PictureLoading&) = delete;

    // Waits for the picture's size: its pixels, whose progress says which rows
    // may be read. Empty (0 × 0) when the picture cannot be read; Finish then
    // says why.
    RasterView View();
    // Waits for the whole picture. Throws what LoadPicture throws.
    LoadedPicture Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kolvara

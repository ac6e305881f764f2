#pragma once

namespace kolvara {

// The application title: caption of the main window and of every message box.
inline constexpr const char* kAppTitle = "Kolvara  Ver0.11";

// The face of the program's font, written into documents and HTML as it stands
// even where another font stands in for it on screen.
inline constexpr const char* kResultFaceName = "ＭＳ Ｐゴシック";

}  // namespace kolvara

#pragma once

#include "BuildConfig.h"

namespace kolvara {

// The application title: caption of the main window and of every message box.
inline constexpr const char* kAppTitle = "Kolvara  Ver" KOLVARA_VERSION;

// The name of the program's desktop entry and icon. A window tells the desktop
// it (Wayland's app_id, and a property on X11) so that taskbars tie it to its
// launcher; the X11 window class stays "kolvara", the entry's StartupWMClass.
inline constexpr const char* kDesktopId = "org.kolvara.Kolvara";

// The face of the program's font, written into documents and HTML as it stands
// even where another font stands in for it on screen.
inline constexpr const char* kResultFaceName = "ＭＳ Ｐゴシック";

}  // namespace kolvara

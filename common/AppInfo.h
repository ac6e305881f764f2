#pragma once

namespace kolvara {

// The application title: caption of the main window and of every message box.
inline constexpr const char* kAppTitle = "Kolvara  Ver0.11";

}  // namespace kolvara

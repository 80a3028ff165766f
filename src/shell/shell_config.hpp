#pragma once

#include <string_view>

namespace tovanix::shell {

// The main window: the only window, created at start-up.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Tovanix";
inline constexpr int kMainWindowWidth = 1200;
inline constexpr int kMainWindowHeight = 800;
inline constexpr int kMainWindowMinWidth = 900;
inline constexpr int kMainWindowMinHeight = 600;

// The tray icon: no title, tooltip, menu or action of the product's own.
inline constexpr std::string_view kTrayIdentifier = "main";

// Printed before the shell's error when building or running the shell fails.
inline constexpr std::string_view kStartupFailure = "error while running Tovanix";

}  // namespace tovanix::shell

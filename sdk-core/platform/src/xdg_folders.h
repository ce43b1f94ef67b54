#pragma once
// The XDG base folders, read from the environment on every call so that tests and
// programs that change the environment see the change.
#include <string>

namespace kzplatform {

std::string homeFolder();
// $XDG_DATA_HOME or ~/.local/share
std::string dataHome();
// $XDG_STATE_HOME or ~/.local/state
std::string stateHome();
// $XDG_CONFIG_HOME or ~/.config
std::string configHome();
// XDG_PICTURES_DIR from the environment or user-dirs.dirs, else ~/Pictures
std::string picturesFolder();
// XDG_VIDEOS_DIR likewise, else ~/Videos
std::string videosFolder();
// $XDG_RUNTIME_DIR, else empty
std::string runtimeHome();

}  // namespace kzplatform

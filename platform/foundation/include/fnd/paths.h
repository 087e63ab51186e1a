#pragma once
#include <filesystem>
#include <string>

namespace fnd {

// The program's per-user settings folder: $XDG_CONFIG_HOME/quorbel, else ~/.config/quorbel.
// setConfigDir overrides it (tests, --config-dir).
std::filesystem::path configDir();
void setConfigDir(std::filesystem::path dir);

// The folder of the program's resources (artwork, settings bundle): $QUORBEL_RESOURCES, else the
// "resources" folder beside the executable's folder's "share/quorbel", else the build tree's.
std::filesystem::path resourceDir();
void setResourceDir(std::filesystem::path dir);
// resourceDir() / relative.
std::filesystem::path resourcePath(const std::string& relative);

}  // namespace fnd

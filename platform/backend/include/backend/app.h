#pragma once
// The program's application main: runs the app in the SDL window or headless, as the command
// line says.
//
//  1. The settings folder (--config-dir) is claimed (backend/instance.h): when another start
//     already runs on it, the URL or file is handed to that one (or it is asked to bring its
//     window forward) and this start ends with 0. Then the device (--device,
//     --system-version) is set.
//  2. The delegate is made and launched: didFinishLaunching gets the launch options, with the
//     URL under ui::kLaunchOptionsURLKey when a non-file URL was given; a file given on the
//     command line then reaches the delegate's open-URL callback with the source application
//     kCommandLineSource.
//  3. The main run loop runs on the calling thread (real clock) until the window is closed,
//     SIGINT or SIGTERM arrives or, with --script, the scenario has been played.
//
//  4. Later starts' hand-overs arrive on the main thread as the command line's own do: a file
//     through the open-URL callback with kCommandLineSource, a URL through the older callback.
//
// Returns the process's exit status: 0, 1 when a scenario step failed, 2 for a bad command line
// or scenario file, 3 when the window could not be opened, 4 when another start holds the
// settings folder but did not take the hand-over, 5 when the settings folder's lock cannot be
// taken for another reason (no access to the folder or its lock file).
#include <functional>
#include <memory>

#include "backend/options.h"
#include "ui/application.h"

namespace backend {

inline constexpr int kExitNoWindow = 3;
inline constexpr int kExitHandOverNotTaken = 4;
inline constexpr int kExitFolderNotLockable = 5;

using DelegateFactory = std::function<std::shared_ptr<ui::ApplicationDelegate>()>;

int runApplication(const Options& options, const DelegateFactory& makeDelegate);

// The same from argc/argv: prints the usage for --help (0) or a bad command line (2).
int applicationMain(int argc, char** argv, const DelegateFactory& makeDelegate);

}  // namespace backend

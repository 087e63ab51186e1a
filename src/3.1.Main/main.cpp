// The program entry: the application main with the application delegate.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "QVAppDelegate.h"
#include "backend/app.h"
#include "fnd/log.h"

int main(int argc, char** argv) {
  int status = backend::applicationMain(argc, argv, [] { return std::make_shared<QVAppDelegate>(); });
  // Background threads of the app (a request in flight) may still run: leave without running
  // static destructors under them (nor the log's at-exit flush: the lines of the last turn are
  // written here). Settings are written when they change, never at exit.
  fnd::flushLog();
  std::fflush(nullptr);
  std::_Exit(status);
}

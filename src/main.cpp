// The program's entry: the service module, run as a systemd service or handling the
// INSTALL and UNINSTALL switches.
#include <exception>
#include <iostream>

#include "platform/service/Service.h"
#include "service/KestrixServer.h"

namespace {

// Connection threads reach the module through KestrixServer until the module has ended
// them, so the pointer is cleared only after the module is gone.
struct ModulePointerReset {
  ~ModulePointerReset() { KestrixServer = nullptr; }
};

int RunModule(int argc, char** argv) {
  ModulePointerReset reset;
  TKestrixServer module;
  KestrixServer = &module;
  return platform::service::RunServiceApplication(argc, argv, module);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunModule(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  } catch (...) {
    std::cerr << std::endl;
  }
  // A failure that reaches the entry must not look like a clean end to systemd.
  return 1;
}

// The program's entry: the service module, run as a systemd service or handling the
// INSTALL and UNINSTALL switches.
#include <exception>
#include <iostream>
#include <memory>

#include "platform/service/Service.h"
#include "service/KestrixServer.h"

int main(int argc, char** argv) {
  try {
    auto module = std::make_unique<TKestrixServer>();
    KestrixServer = module.get();
    int status = platform::service::RunServiceApplication(argc, argv, *module);
    KestrixServer = nullptr;
    return status;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  } catch (...) {
    std::cerr << std::endl;
  }
  // A failure that reaches the entry must not look like a clean end to systemd.
  return 1;
}

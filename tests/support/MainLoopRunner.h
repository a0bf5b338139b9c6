// The process's main loop, run by a thread of the test for as long as the object lives.
#pragma once

#include <thread>

#include "platform/threads/Threads.h"

class MainLoopRunner {
 public:
  MainLoopRunner() : thread_([] { platform::threads::MainThreadLoop().Run(); }) {}
  ~MainLoopRunner() {
    platform::threads::MainThreadLoop().PostAndWait([] {});
    platform::threads::MainThreadLoop().Stop();
    thread_.join();
  }
  MainLoopRunner(const MainLoopRunner&) = delete;
  MainLoopRunner& operator=(const MainLoopRunner&) = delete;

 private:
  std::thread thread_;
};

// Work on a thread whose stack is as small as the test says, so that code whose stack
// use grows with its input fails there instead of passing on a roomy main thread.
#pragma once

#include <cstddef>
#include <functional>

namespace testing_support {

// Runs work on a new thread with a stack of stackSize bytes and waits for it; rethrows
// what the work raised. Raises std::runtime_error when the thread cannot start.
void RunWithStack(std::size_t stackSize, const std::function<void()>& work);

}  // namespace testing_support

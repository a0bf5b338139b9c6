#include "support/SmallStack.h"

#include <pthread.h>

#include <exception>
#include <stdexcept>

namespace testing_support {

void RunWithStack(std::size_t stackSize, const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* Work;
    std::exception_ptr Failure;
  } job{&work, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackSize);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto* running = static_cast<Job*>(argument);
        try {
          (*running->Work)();
        } catch (...) {
          running->Failure = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) throw std::runtime_error("cannot start a thread with a small stack");
  pthread_join(thread, nullptr);
  if (job.Failure) std::rethrow_exception(job.Failure);
}

}  // namespace testing_support

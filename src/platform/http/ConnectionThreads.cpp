#include "platform/http/ConnectionThreads.h"

#include <algorithm>
#include <thread>

namespace platform::http::detail {

ConnectionThreads::ConnectionThreads(std::chrono::seconds idleLife)
    : state_(std::make_shared<State>()) {
  state_->idleLife = idleLife;
}

void ConnectionThreads::Run(std::function<void()> work) {
  std::lock_guard guard(state_->mutex);
  if (!state_->idle.empty()) {
    Worker* worker = state_->idle.back();
    state_->idle.pop_back();
    worker->work = std::move(work);
    worker->wake.notify_one();
    return;
  }
  ++state_->threads;
  try {
    std::thread([state = state_, work = std::move(work)]() mutable {
      WorkerMain(state, std::move(work));
    }).detach();
  } catch (...) {
    --state_->threads;
    throw;
  }
}

void ConnectionThreads::Stop() {
  std::unique_lock guard(state_->mutex);
  state_->stopping = true;
  for (Worker* worker : state_->idle) worker->wake.notify_one();
  state_->idle.clear();
  state_->allEnded.wait(guard, [this] { return state_->threads == 0; });
  state_->stopping = false;
}

void ConnectionThreads::WorkerMain(const std::shared_ptr<State>& state,
                                   std::function<void()> work) {
  Worker self;
  std::unique_lock guard(state->mutex, std::defer_lock);
  do {
    work();
    work = nullptr;
    guard.lock();
    if (!WaitForWork(*state, guard, self)) break;
    work = std::move(self.work);
    self.work = nullptr;
    guard.unlock();
  } while (true);
  --state->threads;
  state->allEnded.notify_all();
}

// Called and returning with the lock held; false when the thread should end.
bool ConnectionThreads::WaitForWork(State& state, std::unique_lock<std::mutex>& guard,
                                    Worker& self) {
  if (state.stopping) return false;
  state.idle.push_back(&self);
  self.wake.wait_for(guard, state.idleLife, [&] { return self.work || state.stopping; });
  if (self.work) return true;
  state.idle.erase(std::remove(state.idle.begin(), state.idle.end(), &self), state.idle.end());
  return false;
}

}  // namespace platform::http::detail

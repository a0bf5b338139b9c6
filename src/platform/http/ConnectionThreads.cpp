#include "platform/http/ConnectionThreads.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace platform::http::detail {

ConnectionThreads::ConnectionThreads(std::size_t spare, std::chrono::seconds idleLife,
                                     TakeAndServe turn)
    : state_(std::make_shared<State>()) {
  state_->spare = spare;
  state_->idleLife = idleLife;
  state_->turn = std::move(turn);
}

ConnectionThreads::State::~State() {
  for (auto& [id, thread] : running) thread.detach();
  for (std::thread& thread : ended) thread.detach();
}

void ConnectionThreads::Start() {
  for (std::size_t i = 0; i < state_->spare; ++i) StartThread(state_);
}

// A thread that ends may start another on its way out, so the pool is empty only once
// no thread runs; each one that ended is joined before Stop returns.
void ConnectionThreads::Stop() {
  std::unique_lock guard(state_->mutex);
  state_->stopping = true;
  for (Parked* parked : state_->parked) parked->wake.notify_one();
  state_->parked.clear();
  while (!state_->running.empty() || !state_->ended.empty()) {
    state_->allEnded.wait(guard,
                          [this] { return !state_->ended.empty() || state_->running.empty(); });
    std::vector<std::thread> ended = std::move(state_->ended);
    state_->ended.clear();
    guard.unlock();
    JoinEnded(std::move(ended));
    guard.lock();
  }
  state_->stopping = false;
}

// Registered under the lock before the thread can end, so that its end always finds it.
void ConnectionThreads::StartThread(const std::shared_ptr<State>& state) {
  std::vector<std::thread> ended;
  {
    std::lock_guard guard(state->mutex);
    ++state->waiting;
    try {
      std::thread thread([state] { ThreadMain(state); });
      std::thread::id id = thread.get_id();
      state->running.emplace(id, std::move(thread));
    } catch (...) {
      --state->waiting;
      throw;
    }
    ended = std::move(state->ended);
    state->ended.clear();
  }
  JoinEnded(std::move(ended));
}

// The threads given here have let go of the pool's lock for the last time, so a join
// waits for nothing but their exit.
void ConnectionThreads::JoinEnded(std::vector<std::thread> ended) {
  for (std::thread& thread : ended) thread.join();
}

void ConnectionThreads::ThreadMain(const std::shared_ptr<State>& state) {
  for (;;) {
    Thread self(state);
    if (state->turn(self) == Turn::Closed) {
      if (!self.taken_) --state->waiting;
      break;
    }
    if (!WaitAgain(*state)) break;
  }
  std::lock_guard guard(state->mutex);
  auto self = state->running.find(std::this_thread::get_id());
  state->ended.push_back(std::move(self->second));
  state->running.erase(self);
  state->allEnded.notify_all();
}

// After a connection: waits for the next one, unless enough others do; then it parks.
// False when the thread should end.
bool ConnectionThreads::WaitAgain(State& state) {
  // Counted as waiting at once, so that no thread starts in its place while it decides.
  if (++state.waiting <= state.spare) return true;
  return Park(state);
}

// True when the thread waits for connections again (counted as waiting), false after
// its idle life or at a stop.
bool ConnectionThreads::Park(State& state) {
  Parked self;
  std::unique_lock guard(state.mutex);
  if (!LeaveWaiting(state)) return true;
  if (state.stopping) return false;
  state.parked.push_back(&self);
  self.wake.wait_for(guard, state.idleLife, [&] { return self.called || state.stopping; });
  if (self.called) return true;
  std::erase(state.parked, &self);
  return false;
}

// Stops counting the thread as waiting, unless too few would wait then.
bool ConnectionThreads::LeaveWaiting(State& state) {
  std::size_t waiting = state.waiting.load();
  while (waiting > state.spare) {
    if (state.waiting.compare_exchange_weak(waiting, waiting - 1)) return true;
  }
  return false;
}

void ConnectionThreads::CallOrStartThread(const std::shared_ptr<State>& state) {
  {
    std::lock_guard guard(state->mutex);
    if (!state->parked.empty()) {
      Parked* parked = state->parked.back();
      state->parked.pop_back();
      parked->called = true;
      ++state->waiting;
      parked->wake.notify_one();
      return;
    }
  }
  try {
    StartThread(state);
  } catch (const std::system_error&) {
    // The connections that come meanwhile wait in the listen queue for a thread that
    // is done with its own.
  }
}

void ConnectionThreads::Thread::Taken() {
  if (taken_) return;
  taken_ = true;
  if (state_->waiting.fetch_sub(1) == 1) CallOrStartThread(state_);
}

}  // namespace platform::http::detail

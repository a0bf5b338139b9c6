#include "platform/threads/Threads.h"

#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace platform::threads {

namespace asio = boost::asio;

class EventLoop::Impl {
 public:
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keepAlive{context.get_executor()};
  std::atomic<std::thread::id> owner{};
  // Closed by Stop: work posted before still runs (Run drains it), later work is dropped,
  // and nobody is let wait for a loop that will not run again.
  std::mutex mutex;
  bool closed = false;
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {
  OnException = [](const std::exception& e) { std::cerr << e.what() << '\n'; };
}

EventLoop::~EventLoop() = default;

void EventLoop::Run() {
  impl_->owner = std::this_thread::get_id();
  {
    std::lock_guard guard(impl_->mutex);
    impl_->closed = false;
  }
  impl_->context.restart();
  RunHandlers([this] { impl_->context.run(); });
  // Work posted before the loop closed still runs: somebody may wait for it.
  impl_->context.restart();
  RunHandlers([this] { impl_->context.poll(); });
}

// A failing handler must not end the loop: report it and carry on.
void EventLoop::RunHandlers(const std::function<void()>& run) {
  for (;;) {
    try {
      run();
      return;
    } catch (const std::exception& e) {
      OnException(e);
    } catch (...) {
      OnException(std::runtime_error(""));
    }
  }
}

void EventLoop::Stop() {
  {
    std::lock_guard guard(impl_->mutex);
    impl_->closed = true;
  }
  impl_->context.stop();
}

void EventLoop::Post(std::function<void()> work) {
  TryPost(std::move(work));
}

bool EventLoop::TryPost(std::function<void()> work) {
  std::lock_guard guard(impl_->mutex);
  if (impl_->closed) return false;
  asio::post(impl_->context, std::move(work));
  return true;
}

void EventLoop::PostAndWait(const std::function<void()>& work) {
  if (InOwnerThread()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  const bool posted = TryPost([&work, &done] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  if (!posted) throw std::runtime_error("Der Dienst wird beendet");
  finished.get();
}

bool EventLoop::InOwnerThread() const {
  return impl_->owner.load() == std::this_thread::get_id();
}

EventLoop& MainThreadLoop() {
  static EventLoop mainLoop;
  return mainLoop;
}

void Synchronize(const std::function<void()>& work) {
  MainThreadLoop().PostAndWait(work);
}

// The timer's state lives as long as a pending wait needs it, so destroying the Timer
// while a tick is queued is safe.
class Timer::Impl : public std::enable_shared_from_this<Timer::Impl> {
 public:
  explicit Impl(EventLoop& loop) : owner(loop), timer(loop.impl_->context) {}

  void Schedule() {
    timer.expires_after(std::chrono::milliseconds(interval.load()));
    timer.async_wait([self = shared_from_this(),
                      generation = generation.load()](const boost::system::error_code& error) {
      if (error || !self->enabled || generation != self->generation) return;
      self->Tick();
      if (self->enabled && generation == self->generation) self->Schedule();
    });
  }

  void Tick() {
    try {
      if (onTimer) onTimer();
    } catch (const std::exception& e) {
      owner.OnException(e);
    } catch (...) {
      owner.OnException(std::runtime_error(""));
    }
  }

  void Restart() {
    owner.Post([self = shared_from_this()] {
      ++self->generation;
      self->timer.cancel();
      if (self->enabled && self->interval > 0) self->Schedule();
    });
  }

  EventLoop& owner;
  asio::steady_timer timer;
  std::atomic<unsigned> interval{1000};
  std::atomic<bool> enabled{false};
  std::atomic<unsigned> generation{0};
  std::function<void()> onTimer;
};

Timer::Timer(EventLoop& owner) : impl_(std::make_shared<Impl>(owner)) {
  impl_->onTimer = [this] {
    if (OnTimer) OnTimer();
  };
}

// A tick still queued sees the timer disabled and leaves this object alone.
Timer::~Timer() {
  impl_->enabled = false;
  ++impl_->generation;
}

void Timer::SetInterval(unsigned milliseconds) {
  impl_->interval = milliseconds;
  if (impl_->enabled) impl_->Restart();
}

unsigned Timer::Interval() const {
  return impl_->interval;
}

void Timer::SetEnabled(bool enabled) {
  impl_->enabled = enabled;
  impl_->Restart();
}

bool Timer::Enabled() const {
  return impl_->enabled;
}

}  // namespace platform::threads

#include "platform/threads/Threads.h"

#include <atomic>
#include <future>
#include <iostream>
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
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {
  OnException = [](const std::exception& e) { std::cerr << e.what() << '\n'; };
}

EventLoop::~EventLoop() = default;

void EventLoop::Run() {
  impl_->owner = std::this_thread::get_id();
  impl_->context.restart();
  // A failing handler must not end the loop: report it and carry on.
  for (;;) {
    try {
      impl_->context.run();
      break;
    } catch (const std::exception& e) {
      OnException(e);
    } catch (...) {
      OnException(std::runtime_error(""));
    }
  }
}

void EventLoop::Stop() {
  impl_->context.stop();
}

void EventLoop::Post(std::function<void()> work) {
  asio::post(impl_->context, std::move(work));
}

void EventLoop::PostAndWait(const std::function<void()>& work) {
  if (InOwnerThread()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  Post([&work, &done] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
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

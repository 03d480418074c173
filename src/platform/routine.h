#pragma once
// Timed routines: C++20 coroutines that run on the game loop.
//
//   Routine Flash() { installedMSG->SetActive(true); co_await Wait{0.8f}; installedMSG->SetActive(false); }
//   StartRoutine(Flash());
//
// A routine runs at once up to its first wait; `co_await Wait{s}` resumes it in the first frame whose
// game time is at least s seconds later. A routine stops for good when its behaviour's object is
// deactivated or destroyed.
#include <coroutine>
#include <exception>
#include <utility>

namespace pg {

class Runtime;
class Behaviour;

struct Wait {
  float seconds = 0;
};

class Routine {
 public:
  struct promise_type {
    Runtime* runtime = nullptr;
    Behaviour* owner = nullptr;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }

    struct WaitAwaiter {
      float seconds;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<promise_type> h) const;
      void await_resume() const noexcept {}
    };
    WaitAwaiter await_transform(Wait w) { return {w.seconds}; }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  // Hands the coroutine over (to the runtime's scheduler).
  Handle Release() { return std::exchange(h_, {}); }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

}  // namespace pg

#pragma once
// How the sequence fuzzers cut their input into steps: each step is a control byte, a length
// byte and that many bytes (fewer at the end of the input). The control byte says what the step
// does (which peer, which channel, a tick, a reconnect); the bytes are one message. The seed
// writer (make_seeds.cpp) writes the same framing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace pg::fuzz {

struct Step {
  std::uint8_t control = 0;
  std::span<const std::uint8_t> bytes;
};

class Steps {
 public:
  Steps(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Next(Step& step) {
    if (at_ + 2 > size_) return false;
    step.control = data_[at_];
    std::size_t n = data_[at_ + 1];
    at_ += 2;
    if (n > size_ - at_) n = size_ - at_;
    step.bytes = {data_ + at_, n};
    at_ += n;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The fuzzers stop the run at the first broken rule: libFuzzer keeps the input that did it.
#define PG_FUZZ_CHECK(cond)                                                                  \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #cond);      \
      __builtin_trap();                                                                      \
    }                                                                                        \
  } while (0)

}  // namespace pg::fuzz

/*
 * Issues and redeems single-use resume tokens by keeping two maps in step, entries_ by handle and
 * handles_ by holder, so a holder has at most one live token.
 */
#include "server/resume_table.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pg::server {

bool SecureRandom(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    // A call may fill only part of the span, so the next one continues at got; errors other than
    // EINTR fall through to the device file, which refills from the start.
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (got == out.size()) return true;
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) return false;
  const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  std::fclose(f);
  return ok;
}

bool ConstantTimeEqual(net::ByteView a, net::ByteView b) {
  if (a.size() != b.size()) return false;
  // Differing bits accumulate: 0x0F against 0x0D leaves 0x02, which later equal bytes cannot
  // clear; volatile keeps the loop from being cut short.
  volatile std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

net::Bytes ResumeTable::Issue(net::PeerId holder) {
  // Must precede the overwrite of handles_[holder], or the old entry would stay redeemable.
  Forget(holder);
  net::Bytes token(net::kResumeTokenBytes);
  std::uint64_t handle = 0;
  // A handle already in use (once in 2^64) draws again.
  do {
    if (!SecureRandom(token)) return {};
    std::memcpy(&handle, token.data(), sizeof handle);
  } while (entries_.count(handle));
  Entry e;
  std::memcpy(e.secret.data(), token.data() + net::kResumeHandleBytes, e.secret.size());
  e.holder = holder;
  entries_.emplace(handle, e);
  handles_[holder] = handle;
  return token;
}

std::optional<net::PeerId> ResumeTable::Redeem(net::ByteView token) {
  if (token.size() != net::kResumeTokenBytes) return std::nullopt;
  std::uint64_t handle = 0;
  std::memcpy(&handle, token.data(), sizeof handle);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return std::nullopt;
  // A wrong secret leaves the entry in place, so the real holder can still resume.
  if (!ConstantTimeEqual(it->second.secret, token.subspan(net::kResumeHandleBytes))) return std::nullopt;
  const net::PeerId holder = it->second.holder;
  handles_.erase(holder);
  entries_.erase(it);
  return holder;
}

void ResumeTable::Forget(net::PeerId holder) {
  auto it = handles_.find(holder);
  if (it == handles_.end()) return;
  entries_.erase(it->second);
  handles_.erase(it);
}

}  // namespace pg::server

#include "backends/wav_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace pg {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a regular file, at most `limit` bytes; nothing for anything else. O_NONBLOCK keeps a FIFO
// or a device from blocking the game before fstat refuses it.
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::vector<uint8_t>> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<uint64_t>(st.st_size) <= limit) {
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);  // a file that shrank while read: what was there
    out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<AudioClip> WavDecoder::Decode(const std::string& path) {
  auto bytes = ReadRegularFile(path, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  return DecodeBytes(*bytes, std::filesystem::path(path).stem().string());
}

std::optional<AudioClip> WavDecoder::DecodeBytes(std::span<const uint8_t> bytes, std::string name) {
  if (bytes.size() < 12 || bytes.size() > kMaxFileBytes) return std::nullopt;
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return std::nullopt;

  uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  std::span<const uint8_t> data;
  bool haveData = false;

  // Chunks: a 4-byte id, a 4-byte size, the body, and a pad byte when the size is odd. The walk
  // uses the bytes left, never the sizes the file claims, to bound every read.
  size_t at = 12;
  while (bytes.size() - at >= 8) {
    const uint8_t* head = bytes.data() + at;
    const uint64_t claimed = U32(head + 4);
    const size_t left = bytes.size() - at - 8;
    const uint8_t* body = head + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (claimed < 16 || claimed > left) return std::nullopt;
      format = U16(body);
      channels = U16(body + 2);
      rate = U32(body + 4);
      blockAlign = U16(body + 12);
      bits = U16(body + 14);
      if (format == kFormatExtensible) {
        if (claimed < 40) return std::nullopt;
        // The sub-format GUID starts with the plain format code.
        format = U16(body + 24);
      }
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      // Some writers leave the size at 0 or 0xFFFFFFFF when streaming: the rest of the file.
      const size_t size = (claimed == 0 || claimed > left) ? left : static_cast<size_t>(claimed);
      data = std::span<const uint8_t>(body, size);
      haveData = true;
      break;
    }
    if (claimed > left) return std::nullopt;
    at += 8 + static_cast<size_t>(claimed) + (claimed & 1);
    if (at > bytes.size()) break;
  }
  if (!haveFormat || !haveData) return std::nullopt;

  const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16);
  const bool flt = format == kFormatFloat && bits == 32;
  if (!pcm && !flt) return std::nullopt;
  if (channels < 1 || channels > 8 || rate < 8000 || rate > 192000) return std::nullopt;
  const size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
  if (blockAlign != frameBytes) return std::nullopt;
  const size_t frames = data.size() / frameBytes;
  if (frames == 0 || frames > kMaxSamples) return std::nullopt;

  AudioClip clip;
  clip.name = std::move(name);
  clip.rate = static_cast<int>(rate);
  clip.samples.resize(frames);
  const uint8_t* p = data.data();
  const float perChannel = 1.0f / static_cast<float>(channels);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (uint16_t c = 0; c < channels; ++c) {
      float v;
      if (bits == 8) {
        v = (static_cast<float>(*p) - 128.0f) / 128.0f;
      } else if (bits == 16) {
        v = static_cast<float>(static_cast<int16_t>(U16(p))) / 32768.0f;
      } else {
        uint32_t raw = U32(p);
        std::memcpy(&v, &raw, sizeof v);
        // NaN, infinities and overloud samples would reach the mixer as noise or worse.
        if (!(v >= -1.0f)) v = v < 0 ? -1.0f : 0.0f;
        if (v > 1.0f) v = 1.0f;
      }
      sum += v;
      p += bits / 8;
    }
    clip.samples[f] = sum * perChannel;
  }
  return clip;
}

}  // namespace pg

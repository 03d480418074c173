/*
 * Streams voice samples into a 16-bit PCM WAV file and adds the marks as cue points at the end.
 * Create writes a 44-byte header with open-ended sizes, Write appends samples and counts them, and
 * Mark only collects in memory. Finish, run by the destructor, appends the cue and label chunks
 * after the samples and then seeks back to fill in the two sizes, so the tail must be written
 * before the first seek.
 */
#include "voice/wav_voice_output.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pg::voice {

namespace {

// Low byte first, as WAV requires, whatever the machine's own order: 0x1234 becomes 34 12.
void Put16(std::vector<char>& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
void Put32(std::vector<char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutTag(std::vector<char>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Serves both as the open-ended size and as the ceiling when the real size does not fit 32 bits.
constexpr std::uint32_t kToTheEnd = 0xFFFFFFFFu;
constexpr std::streamoff kDataSizeAt = 40;  // RIFF(12) + fmt chunk(24) + "data"

}  // namespace

std::unique_ptr<WavVoiceOutput> WavVoiceOutput::Create(const std::string& path, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    if (error) *error = "cannot write " + path;
    return nullptr;
  }
  std::vector<char> h;
  PutTag(h, "RIFF");
  Put32(h, kToTheEnd);
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  Put32(h, 16);
  Put16(h, 1);  // PCM
  Put16(h, 1);  // mono
  Put32(h, kVoiceRate);
  // Bytes a second: 48000 samples of 2 bytes are 96000.
  Put32(h, kVoiceRate * 2);
  Put16(h, 2);
  Put16(h, 16);
  PutTag(h, "data");
  Put32(h, kToTheEnd);
  file.write(h.data(), static_cast<std::streamsize>(h.size()));
  return std::unique_ptr<WavVoiceOutput>(new WavVoiceOutput(std::move(file)));
}

WavVoiceOutput::~WavVoiceOutput() { Finish(); }

void WavVoiceOutput::Write(std::span<const float> samples) {
  buffer_.clear();
  for (float s : samples) {
    // NaN would pass through clamp, so non-finite samples become silence; the rest map to
    // -32767..32767, which fits 16 bits.
    const float v = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
    Put16(buffer_, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f))));
  }
  file_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  samples_ += samples.size();
}

void WavVoiceOutput::Mark(std::int64_t position, std::string_view label) {
  marks_.emplace_back(std::max<std::int64_t>(position, 0), std::string(label));
}

void WavVoiceOutput::Finish() {
  // A closed file means the work is done, so a second call changes nothing.
  if (!file_.is_open()) return;
  std::vector<char> tail;
  if (!marks_.empty()) {
    PutTag(tail, "cue ");
    // The count takes 4 bytes and each cue 24, so two marks give 52.
    Put32(tail, static_cast<std::uint32_t>(4 + 24 * marks_.size()));
    Put32(tail, static_cast<std::uint32_t>(marks_.size()));
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      const auto at = static_cast<std::uint32_t>(marks_[i].first);
      Put32(tail, static_cast<std::uint32_t>(i + 1));  // cue id
      Put32(tail, at);
      PutTag(tail, "data");
      Put32(tail, 0);
      Put32(tail, 0);
      Put32(tail, at);
    }
    std::vector<char> labels;
    PutTag(labels, "adtl");
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      const std::string& text = marks_[i].second;
      PutTag(labels, "labl");
      // Cue id, text and its terminator: "Ana #0" gives 4 + 6 + 1 = 11. The pad byte below keeps
      // chunks on even offsets and is not counted here.
      Put32(labels, static_cast<std::uint32_t>(4 + text.size() + 1));
      Put32(labels, static_cast<std::uint32_t>(i + 1));
      labels.insert(labels.end(), text.begin(), text.end());
      labels.push_back('\0');
      if ((text.size() + 1) % 2) labels.push_back('\0');
    }
    PutTag(tail, "LIST");
    Put32(tail, static_cast<std::uint32_t>(labels.size()));
    tail.insert(tail.end(), labels.begin(), labels.end());
  }
  file_.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  const std::uint64_t data = samples_ * 2;
  // "WAVE", the fmt chunk and the data chunk's header come before the samples: 48000 samples
  // without marks give 36 + 96000 = 96036.
  const std::uint64_t riff = 4 + 24 + 8 + data + tail.size();
  std::vector<char> size;
  Put32(size, static_cast<std::uint32_t>(std::min<std::uint64_t>(riff, kToTheEnd)));
  file_.seekp(4);
  file_.write(size.data(), 4);
  size.clear();
  Put32(size, static_cast<std::uint32_t>(std::min<std::uint64_t>(data, kToTheEnd)));
  file_.seekp(kDataSizeAt);
  file_.write(size.data(), 4);
  file_.close();
}

}  // namespace pg::voice

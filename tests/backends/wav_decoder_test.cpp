// The WAV decoder: the formats it reads, and the files it refuses without reading past their end.
#include "backends/wav_decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace pg {
namespace {

namespace fs = std::filesystem;

// Builds the bytes of a small WAV file from its fields. A test sets only the fields it is about,
// then calls Bytes(), which works out the sizes and rates from them, so the rest of the header
// stays consistent with the change.
struct Wav {
  uint16_t format = 1, channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  std::vector<uint8_t> data;
  // Negative means "use the true value". The 64-bit type leaves room for that mark beside the
  // whole unsigned 32-bit range, 0xFFFFFFFF included.
  int64_t dataSizeOverride = -1;
  int64_t blockAlignOverride = -1;
  bool extensible = false;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    // Copies the value as it lies in memory, so the numbers come out low byte first, as RIFF
    // needs, only on a little-endian host.
    auto put = [&](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    // The extensible form adds 24 bytes to the basic 16: a 2-byte extension length and the 22
    // bytes it announces (2 + 4 + 2 + 14).
    const uint32_t fmtSize = extensible ? 40 : 16;
    put("RIFF", 4);
    u32(static_cast<uint32_t>(4 + 8 + fmtSize + 8 + data.size()));
    put("WAVE", 4);
    put("LIST", 4);  // a chunk the reader skips, with an odd size and its pad byte
    u32(3);
    put("abc\0", 4);
    put("fmt ", 4);
    u32(fmtSize);
    u16(extensible ? 0xFFFE : format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(blockAlignOverride >= 0 ? static_cast<uint16_t>(blockAlignOverride) : static_cast<uint16_t>(channels * bits / 8));
    u16(bits);
    if (extensible) {
      u16(22);
      u16(bits);
      u32(0);
      u16(format);
      // The length is given outright because the literal contains zero bytes, which would end it
      // early as a C string.
      put("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    put("data", 4);
    // An override changes only the declared size; the real samples still follow.
    u32(dataSizeOverride >= 0 ? static_cast<uint32_t>(dataSizeOverride) : static_cast<uint32_t>(data.size()));
    put(data.data(), data.size());
    return b;
  }
};

// Low byte first: -16384 is 0xC000 and becomes 00 C0.
std::vector<uint8_t> Pcm16(std::initializer_list<int16_t> samples) {
  std::vector<uint8_t> d;
  for (int16_t s : samples) {
    d.push_back(static_cast<uint8_t>(s & 0xFF));
    d.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return d;
}

// Copies the bit patterns untouched, so NaN and the infinities reach the decoder as they are.
std::vector<uint8_t> Float32(std::initializer_list<float> samples) {
  std::vector<uint8_t> d(samples.size() * 4);
  std::memcpy(d.data(), std::data(samples), d.size());
  return d;
}

TEST(WavDecoder, ReadsPcmAndFloatAndMixesChannelsToMono) {
  struct Case {
    const char* what;
    Wav wav;
    std::vector<float> samples;
  };
  Wav pcm8;
  pcm8.bits = 8;
  // 8-bit samples are unsigned with silence at 128, so 192 gives (192 - 128) / 128 = 0.5 and 0
  // gives -1.
  pcm8.data = {128, 255, 0, 192};
  Wav pcm16;
  pcm16.data = Pcm16({0, 16384, -32768, 32767});
  Wav stereo;
  stereo.channels = 2;
  stereo.rate = 44100;
  // Two frames of left and right: 16384 and -16384 average to 0, twice 16384 to 0.5.
  stereo.data = Pcm16({16384, -16384, 16384, 16384});
  Wav flt;
  flt.format = 3;
  flt.bits = 32;
  // NaN must become silence, and values out of range are clamped to -1 or 1.
  flt.data = Float32({0.5f, -0.25f, NAN, 7.0f, -INFINITY});
  Wav ext = pcm16;
  ext.extensible = true;
  for (const Case& c : std::vector<Case>{
           {"8-bit", pcm8, {0, 127.0f / 128, -1, 0.5f}},
           {"16-bit", pcm16, {0, 0.5f, -1, 32767.0f / 32768}},
           {"stereo", stereo, {0, 0.5f}},
           {"float, with values no speaker can play", flt, {0.5f, -0.25f, 0, 1, -1}},
           {"extensible", ext, {0, 0.5f, -1, 32767.0f / 32768}},
       }) {
    SCOPED_TRACE(c.what);
    auto clip = WavDecoder::DecodeBytes(c.wav.Bytes(), "song");
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->name, "song");
    EXPECT_EQ(clip->rate, static_cast<int>(c.wav.rate));
    // Exact comparison works because the integer formats scale by powers of two, which floats hold
    // without rounding.
    EXPECT_EQ(clip->samples, c.samples);
  }
}

TEST(WavDecoder, RefusesWhatItCannotReadSafely) {
  Wav good;
  good.data = Pcm16({1, 2, 3, 4});
  // Each case starts from a fresh copy of the good file and differs in one field. Nine channels,
  // for example, also yield a matching block size of 18, so the channel count alone is at fault.
  auto with = [&](auto change) {
    Wav w = good;
    change(w);
    return w.Bytes();
  };
  std::vector<uint8_t> truncatedHeader = good.Bytes();
  // The RIFF header and the LIST chunk take 12 bytes each, so 30 bytes end inside the size field
  // of the "fmt " chunk.
  truncatedHeader.resize(30);
  std::vector<uint8_t> hugeChunk = good.Bytes();
  // Bytes 16 to 19 hold the chunk's size, after the 12-byte RIFF header and the 4-byte id; it
  // becomes 0x7FFFFFFF.
  hugeChunk[16] = 0xFF, hugeChunk[17] = 0xFF, hugeChunk[18] = 0xFF, hugeChunk[19] = 0x7F;  // the LIST chunk
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : std::vector<Case>{
           {"empty", {}},
           {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}},
           {"cut in the header", truncatedHeader},
           {"a chunk longer than the file", hugeChunk},
           {"24-bit", with([](Wav& w) { w.bits = 24; })},
           {"compressed", with([](Wav& w) { w.format = 2; })},
           {"no channels", with([](Wav& w) { w.channels = 0; })},
           {"too many channels", with([](Wav& w) { w.channels = 9; })},
           {"a rate of 1 Hz", with([](Wav& w) { w.rate = 1; })},
           {"a block size that disagrees", with([](Wav& w) { w.blockAlignOverride = 7; })},
           {"no samples", with([](Wav& w) { w.data.clear(); })},
       }) {
    EXPECT_FALSE(WavDecoder::DecodeBytes(c.bytes, "x").has_value()) << c.what;
  }
  // A data size past the end reads what is there (streamed files leave it unset).
  auto streamed = WavDecoder::DecodeBytes(with([](Wav& w) { w.dataSizeOverride = 0xFFFFFFFF; }), "x");
  ASSERT_TRUE(streamed.has_value());
  // The 8 bytes present make four 16-bit mono samples, whatever the header claims.
  EXPECT_EQ(streamed->samples.size(), 4u);
}

class WavFiles : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("pg-wav-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the path is returned.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return dir / name;
  }
};

TEST_F(WavFiles, OpensOnlyRegularFilesAndNamesTheClipAfterTheFile) {
  Wav w;
  w.data = Pcm16({100, 200});
  WavDecoder decoder;
  auto clip = decoder.Decode(Write("Minha Música.wav", w.Bytes()).string());
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->name, "Minha Música");
  EXPECT_FALSE(decoder.Decode((dir / "missing.wav").string()).has_value());
  EXPECT_FALSE(decoder.Decode(dir.string()).has_value()) << "a folder";
  EXPECT_FALSE(decoder.Decode(Write("empty.wav", {}).string()).has_value());
  const fs::path fifo = dir / "pipe.wav";
  // Asserted, since without the pipe the next check would pass merely because the file is missing.
  // An ordinary blocking open for reading would hang here, as nothing ever opens the other end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(decoder.Decode(fifo.string()).has_value()) << "a pipe is refused without waiting for a writer";
}

}  // namespace
}  // namespace pg

// Voice end to end: three headless games and the real room server on a free loopback port. One
// talks with a 440 Hz tone as its microphone, its room mate hears the tone, and a game in another
// room hears nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include "support/game_process.h"
#include "support/tone.h"

namespace pg {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A child process whose standard input the test writes and whose output (standard error too) a
// thread of its own collects line by line, so the child never waits on a full pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[1]);
      close(out[0]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      std::string partial;
      char buf[65536];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        partial.append(buf, static_cast<size_t>(n));
        std::lock_guard lock(mutex_);
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1))
          lines_.push_back(partial.substr(0, nl));
        changed_.notify_all();
      }
      close(fd);
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~Child() {
    CloseInput();
    if (pid_ > 0 && !Exited(std::chrono::seconds(30))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  void Send(const std::string& text) {
    if (in_ >= 0 && write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) CloseInput();
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // The next line not taken yet that `match` accepts (lines before it are passed over); empty at the deadline.
  template <class F>
  std::string Next(F&& match, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (; taken_ < lines_.size(); ++taken_)
        if (match(lines_[taken_])) return lines_[taken_++];
      if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) return {};
    }
  }
  json NextDump() {
    const std::string line = Next([](const std::string& l) { return l.rfind("{\"time\"", 0) == 0; });
    return line.empty() ? json() : json::parse(line);
  }
  bool Exited(std::chrono::seconds timeout) {
    for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // What it printed, dumps left out (they are long) but for their log lines.
  std::string Output() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& l : lines_) {
      if (l.rfind("{\"time\"", 0) != 0) all += l + "\n";
      else all += "dump, log " + json::parse(l)["log"].dump() + "\n";
    }
    return all;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  size_t taken_ = 0;
  bool ended_ = false;
};

// A WAV file's 16-bit samples and its cue points with their labels.
struct Wav {
  std::vector<float> samples;
  std::map<std::string, std::uint32_t> cues;  // label -> sample
};
Wav ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) { return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  Wav w;
  std::map<std::uint32_t, std::uint32_t> at;  // cue id -> sample
  for (size_t i = 12; i + 8 <= b.size(); i += 8 + u32(i + 4) + (u32(i + 4) & 1)) {
    const std::string tag(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + 4));
    const size_t size = std::min<size_t>(u32(i + 4), b.size() - i - 8);
    if (tag == "data")
      for (size_t k = 0; k + 1 < size; k += 2)
        w.samples.push_back(static_cast<float>(static_cast<std::int16_t>(b[i + 8 + k] | b[i + 9 + k] << 8)) / 32768.0f);
    if (tag == "cue ")
      for (std::uint32_t k = 0; k < u32(i + 8); ++k) at[u32(i + 12 + 24 * k)] = u32(i + 12 + 24 * k + 20);
    if (tag == "LIST")
      for (size_t l = i + 12; l + 12 <= i + 8 + size; l += 8 + u32(l + 4) + (u32(l + 4) & 1))
        w.cues[reinterpret_cast<const char*>(&b[l + 12])] = at[u32(l + 8)];
  }
  return w;
}

void WriteToneWav(const fs::path& path, double hz, double seconds) {
  const std::vector<float> tone = testing::Tone(hz, seconds);
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(static_cast<std::uint32_t>(36 + tone.size() * 2));
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(static_cast<std::uint32_t>(tone.size() * 2));
  for (float s : tone) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767)));
}

TEST(VoiceEndToEnd, WhatOneSaysIsHeardInItsRoomOnly) {
  testing::TestFolder dir("pg-e2e-voice");
  WriteToneWav(dir / "tone.wav", 440, 1.0);  // the microphone loops it
  // Rooms of two: the third game finds the first room full and makes its own.
  Child server({PG_SERVER_BINARY, "--port", "0", "--bind", "127.0.0.1", "--max-players-per-room", "2", "--bots-after", "0"});
  const std::string listening = server.Next([](const std::string& l) { return l.rfind("listening on ", 0) == 0; });
  ASSERT_FALSE(listening.empty()) << server.Output();
  const std::string port = listening.substr(13);
  auto game = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> argv = {PG_GAME_BINARY, "--headless", "--script", "-", "--profile", (dir / name).string(),
                                     "--server", "127.0.0.1:" + port, "--voice-out", (dir / (name + ".wav")).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(argv);
  };
  // Seeds of their own: each draws its own room name.
  auto ana = game("ana", {"--seed", "1", "--mic", (dir / "tone.wav").string()});
  auto bia = game("bia", {"--seed", "2"});
  auto caio = game("caio", {"--seed", "3"});
  // Each goes online and plays on until it is in a room.
  auto online = [](Child& g, const std::string& name) {
    g.Send("press BTNJogarOnline\ntype inputProfileName \"" + name + "\"\npress BTNConfirmarNome\n");
    for (int i = 0; i < 120; ++i) {
      g.Send("wait 0.25\ndump\n");
      const json d = g.NextDump();
      if (d.is_null()) break;
      if (d["network"]["state"] == "in-room") return d;
    }
    return json();
  };
  const json a0 = online(*ana, "Ana");
  const json b0 = online(*bia, "Bia");
  const json c0 = online(*caio, "Caio");
  ASSERT_FALSE(a0.is_null() || b0.is_null() || c0.is_null()) << ana->Output() << bia->Output() << caio->Output();
  ASSERT_EQ(b0["network"]["room"], a0["network"]["room"]);
  ASSERT_NE(c0["network"]["room"], a0["network"]["room"]);

  // All three play on at once: Ana holds the button for 2 s, the others listen.
  bia->Send("wait 6\ndump\n");
  caio->Send("wait 6\ndump\n");
  ana->Send("wait 0.5\ndump\ntalk on\nwait 2\ntalk off\ndump\nwait 1.5\ndump\n");
  const json before = ana->NextDump(), after = ana->NextDump(), later = ana->NextDump();
  const json heard = bia->NextDump(), elsewhere = caio->NextDump();
  for (Child* g : {ana.get(), bia.get(), caio.get()}) g->CloseInput();
  for (Child* g : {ana.get(), bia.get(), caio.get()}) ASSERT_TRUE(g->Exited(std::chrono::seconds(60)));
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.Exited(std::chrono::seconds(30)));
  ASSERT_FALSE(before.is_null() || after.is_null() || later.is_null() || heard.is_null() || elsewhere.is_null());

  // Ana sent only while the button was down: a frame every 20 ms.
  EXPECT_EQ(before["voice"]["framesSent"], 0);
  const int sent = after["voice"]["framesSent"];
  EXPECT_NEAR(sent, 100, 3);
  EXPECT_EQ(later["voice"]["framesSent"], sent);
  // Bia accounts for every frame Ana sent (but a lost last one): heard, late or lost. On an idle
  // loopback nothing is lost; on a busy machine ENet sheds unreliable packets while its round
  // trips swing, and the counters say so.
  ASSERT_EQ(heard["voice"]["players"].size(), 1u);
  const json fromAna = heard["voice"]["players"][0];
  EXPECT_EQ(fromAna["nickname"], "Ana");
  const int got = fromAna["framesReceived"].get<int>() + fromAna["late"].get<int>();
  EXPECT_GT(got, sent / 2) << fromAna << "\nthe server's counters:\n" << server.Output();
  EXPECT_LE(got, sent) << fromAna;
  EXPECT_GE(got + fromAna["lost"].get<int>(), sent - 1) << fromAna;
  EXPECT_EQ(fromAna["talking"], false);
  // The server relayed each frame it got once, to Bia alone.
  const std::string counters = server.Output();
  const auto at = counters.rfind("\nvoice_frames_relayed ");
  ASSERT_NE(at, std::string::npos) << counters;
  const int relayed = std::stoi(counters.substr(at + 22));
  EXPECT_GE(relayed, got);
  EXPECT_LE(relayed, sent);
  // Caio, alone in his room, heard nothing.
  EXPECT_TRUE(elsewhere["voice"]["players"].empty());

  // Bia's output: silence, then the tone from within 150 ms of Ana's first frame arriving (both
  // moments on Bia's own timeline, as she would hear them), for about 2 s, then silence.
  const Wav b = ReadWav(dir / "bia.wav");
  ASSERT_EQ(b.cues.count("Ana #0"), 1u);
  const std::uint32_t arrived = b.cues.at("Ana #0");
  const auto loud = [](float s) { return std::fabs(s) > 0.01f; };
  const auto first = static_cast<size_t>(std::find_if(b.samples.begin(), b.samples.end(), loud) - b.samples.begin());
  const auto last = b.samples.size() - static_cast<size_t>(std::find_if(b.samples.rbegin(), b.samples.rend(), loud) - b.samples.rbegin());
  ASSERT_LT(first, b.samples.size());
  EXPECT_GE(first, arrived);
  EXPECT_LE(first - arrived, 48000 * 150 / 1000) << "the tone began " << (first - arrived) / 48.0 << " ms after the first frame";
  EXPECT_NEAR(static_cast<double>(last - first) / 48000, 2.0, 0.25);
  const std::span<const float> talk(b.samples.data() + first, last - first);
  EXPECT_GT(testing::AboveNeighbours(talk, 440), 100);
  EXPECT_GT(testing::Power(talk, 440), testing::Power(talk, 880) * 100);
  // Caio's output is silence from beginning to end.
  const Wav c = ReadWav(dir / "caio.wav");
  EXPECT_GT(c.samples.size(), 48000u * 6);
  EXPECT_TRUE(std::none_of(c.samples.begin(), c.samples.end(), [](float s) { return s != 0; }));
}

}  // namespace
}  // namespace pg

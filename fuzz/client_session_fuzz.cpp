// The client session fed whatever a server might send, with the game acting in between
// (instantiating its truck, joining, renaming, talking, reconnecting) and time passing. The
// sanitizers watch memory; the rules checked: everything the client sends decodes and keeps to
// the size cap the server's welcome named, a state observer never reads more values than a
// message can hold, and every object the client reports gone was one it had built.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_records.h"
#include "net/client_session.h"

namespace {

using namespace pg;
using net::Channel;

class FuzzSession final : public net::ClientSession, public NetworkObjectHost, public StateObserver {
 public:
  FuzzSession() : ClientSession(net::SessionOptions{}) { SetObjectHost(this); }

  std::vector<net::Bytes> inbox;
  bool lose = false;

  // NetworkObjectHost
  void OnNetworkInstantiate(const NetworkSpawn& spawn) override {
    built_.insert(spawn.identity.id);
    SetObserver(spawn.identity.id, this);
  }
  void OnNetworkDestroy(NetworkId id) override { PG_FUZZ_CHECK(built_.erase(id) == 1); }

  // StateObserver: the owner writes a truck's sixteen values and pose; a reader takes what comes.
  void OnStateStream(StateStream& s) override {
    if (s.IsWriting()) {
      for (int i = 0; i < 11; ++i) s.WriteFloat(0.1f * static_cast<float>(i + tick_ % 3));
      s.WriteInt(3);
      s.WriteInt(2);
      s.WriteFloat(1.3f);
      s.WriteInt(5);
      s.WriteText(Nickname());
      s.WriteVector({static_cast<float>(tick_), 0.42f, -40});
      s.WriteRotation({0, 0.1f, 0, 0.995f});
      s.WriteTenths(static_cast<float>(tick_ % 7) * 10.3f);
      return;
    }
    NetValue v;
    std::size_t n = 0;
    while (s.Read(v)) PG_FUZZ_CHECK(++n <= net::kMaxValues);
  }

  void Advance() { ++tick_; }

 protected:
  bool LinkOpen(std::string&) override {
    opening_ = true;
    welcomed_ = false;
    return true;
  }
  void LinkSend(Channel, net::ByteView bytes) override {
    const net::Decoded d = net::Decode(bytes);
    PG_FUZZ_CHECK(d.ok());
    PG_FUZZ_CHECK(bytes.size() <= serverCap_);
  }
  void LinkClose() override {
    opening_ = false;
    linked_ = false;
  }
  void LinkPump() override {
    if (opening_) {
      opening_ = false;
      linked_ = true;
      LinkOpened();
    }
    // A transport delivers nothing while no connection is open: what the server "sent" then is lost.
    if (!linked_) inbox.clear();
    for (const net::Bytes& b : inbox) {
      // The cap the client keeps to is the one of the first welcome of the connection (a server
      // allows no less than 64 bytes).
      const net::Decoded d = net::Decode(b);
      if (const auto* w = std::get_if<net::Welcome>(&d.message); d.ok() && w && !welcomed_) {
        serverCap_ = std::max<std::size_t>(w->maxMessageBytes, 64);
        welcomed_ = true;
      }
      LinkReceived(b);
    }
    inbox.clear();
    if (lose && linked_) {
      lose = false;
      linked_ = false;
      LinkLost("the fuzzer cut the line");
    }
  }

 private:
  bool opening_ = false;
  bool linked_ = false;
  bool welcomed_ = false;
  std::size_t serverCap_ = 1024;
  std::set<NetworkId> built_;
  int tick_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSession session;
  double now = 0;
  session.SetNickname("Ana");
  session.Connect();
  session.Poll(now);

  fuzz::Steps steps(data, size);
  for (fuzz::Step s; steps.Next(s);) {
    switch ((s.control >> 2) & 7) {
      case 5: now += 0.05 * static_cast<double>(s.bytes.size()); break;  // time passes: up to about 13 s
      case 6:  // the game does something
        switch (s.control >> 5) {
          case 0: session.Instantiate("saveiro", {1, 0, 2}, {}, 0, {std::int32_t{7}}); break;
          case 1: session.JoinRandomRoom(); break;
          case 2: session.CreateRoom(std::string(s.bytes.begin(), s.bytes.end()), RoomOptions{true, true, 4}); break;
          case 3: session.SetNickname(std::string(s.bytes.begin(), s.bytes.end())); break;
          case 4: session.SendVoice(static_cast<std::uint32_t>(s.bytes.size()), 0, s.bytes); break;
          case 5:
            session.Disconnect();
            session.Connect();
            break;
          default: break;
        }
        break;
      case 7: session.lose = true; break;  // the line goes (and the game connects again below)
      default: session.inbox.emplace_back(s.bytes.begin(), s.bytes.end()); break;
    }
    now += 0.02;
    session.Advance();
    session.Poll(now);
    if (session.State() == ConnectionState::kDisconnected) session.Connect();
  }
  return 0;
}

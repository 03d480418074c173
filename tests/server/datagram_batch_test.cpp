// The room server's batched datagrams: sends wait for the pump's flush and leave whole and in
// order, a full batch leaves by itself, receives come one at a time from one read, and a socket
// nobody adopted is left to ENet.
#include "server/datagram_batch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pg::server {
namespace {

namespace batch = datagram_batch;

// A non-blocking UDP socket on a free loopback port.
struct LoopbackSocket {
  int fd = -1;
  sockaddr_in address{};
  LoopbackSocket() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The socket was bound to port 0, so the system picked a free port. Reading the address back
    // gives the port the other socket has to send to.
    socklen_t len = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
  }
  // The tests that adopt a socket release it before this runs, since the batch knows a socket by
  // its descriptor number and the system may give that number out again.
  ~LoopbackSocket() { ::close(fd); }
  // What waits on the socket now, a datagram each.
  std::vector<std::string> Drain() const {
    std::vector<std::string> got;
    char buffer[2048];
    // An empty datagram returns 0 and still counts as one; the loop ends at the error a
    // non-blocking read gives when nothing waits.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) got.emplace_back(buffer, n);
    return got;
  }
  // Goes straight to the system and bypasses the batch, as a remote player's datagram would.
  void SendTo(const LoopbackSocket& to, const std::string& bytes) const {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to.address), sizeof to.address);
  }
};

// Sends the parts as one datagram through the batch. The strings die when this returns, so Send
// has to copy their bytes for a later flush. Returns the byte count, or -2 for a socket that isn't
// adopted.
int Queue(const LoopbackSocket& from, const LoopbackSocket& to, std::vector<std::string> parts) {
  std::vector<ENetBuffer> buffers;
  for (std::string& p : parts) buffers.push_back({p.data(), p.size()});
  return batch::Send(from.fd, &to.address, sizeof to.address, buffers.data(), buffers.size());
}

// One datagram handed over: its bytes (empty when none) and the result.
struct Received {
  // Above 0 the datagram's size, 0 when nothing is there, -1 on an error, -2 when the socket isn't
  // adopted.
  int result = 0;
  std::string bytes;
  sockaddr_in from{};
};
// A room smaller than the datagram brings out the error for a buffer that is too short.
Received Take(const LoopbackSocket& s, std::size_t room = 4096) {
  Received r;
  std::string buffer(room, '\0');
  ENetBuffer b{buffer.data(), buffer.size()};
  unsigned nameLength = sizeof r.from;
  r.result = batch::Receive(s.fd, &r.from, &nameLength, &b, 1);
  if (r.result > 0) r.bytes = buffer.substr(0, static_cast<std::size_t>(r.result));
  return r;
}

TEST(DatagramBatch, SendsWaitForTheFlushAndLeaveWholeInOrderOrByThemselvesWhenTheBatchIsFull) {
  LoopbackSocket server, player;
  ASSERT_TRUE(batch::Adopt(server.fd));

  EXPECT_EQ(Queue(server, player, {"head-", "one"}), 8) << "reported sent, gathered from ENet's buffers";
  EXPECT_EQ(Queue(server, player, {"two"}), 3);
  EXPECT_TRUE(player.Drain().empty()) << "nothing leaves before the pump's flush";
  batch::Flush(server.fd);
  EXPECT_EQ(player.Drain(), (std::vector<std::string>{"head-one", "two"}));
  EXPECT_EQ(batch::TotalsOf(server.fd).sendCalls, 1u) << "one system call for the batch";

  // One send more than a batch holds: the numbers 0 to kBatch - 1 leave by themselves, and the
  // last waits until Release flushes it.
  for (std::size_t i = 0; i <= batch::kBatch; ++i) Queue(server, player, {std::to_string(i)});
  EXPECT_EQ(player.Drain().size(), batch::kBatch) << "a full batch goes out without waiting";
  batch::Release(server.fd);
  EXPECT_EQ(player.Drain(), (std::vector<std::string>{std::to_string(batch::kBatch)})) << "released: flushed";
  EXPECT_EQ(batch::TotalsOf(server.fd).sendCalls, 0u) << "no longer batched";
  EXPECT_EQ(Queue(server, player, {"x"}), -2);
}

TEST(DatagramBatch, ReceivesComeOneAtATimeFromOneReadAndAnEmptySocketIsAskedOnceAService) {
  LoopbackSocket server, player;
  ASSERT_TRUE(batch::Adopt(server.fd, /*holdTimes=*/true));
  for (const char* d : {"a", "bb", "ccc"}) player.SendTo(server, d);

  const Received first = Take(server);
  EXPECT_EQ(first.bytes, "a");
  EXPECT_EQ(first.from.sin_port, player.address.sin_port) << "the sender's address comes along";
  // Two datagrams of the first read are still held in memory, where polling the socket wouldn't
  // show them.
  EXPECT_TRUE(batch::Pending(server.fd));
  EXPECT_EQ(Take(server).bytes, "bb");
  EXPECT_EQ(Take(server).bytes, "ccc");
  EXPECT_FALSE(batch::Pending(server.fd));
  EXPECT_EQ(Take(server).result, 0) << "the read came back short: the socket counts as empty";
  // All three datagrams came from one system call, and the empty answer above didn't cost another.
  EXPECT_EQ(batch::TotalsOf(server.fd).receiveCalls, 1u);

  player.SendTo(server, "late");
  EXPECT_EQ(Take(server).result, 0) << "what came after is for the next service";
  // Allows the socket to be read again; without it the late datagram would stay in the kernel.
  batch::BeginPump(server.fd);
  EXPECT_EQ(Take(server).bytes, "late");

  batch::Flush(server.fd);
  std::uint64_t held = 0;
  for (std::uint64_t c : batch::TotalsOf(server.fd).hold.counts) held += c;
  // The three datagrams of the first read and the late one.
  EXPECT_EQ(held, 4u) << "every datagram handed over has its stay counted at the flush";
  // 10000 is what the histogram reports for a stay past its last edge, so a lower value means none
  // landed there.
  EXPECT_LT(batch::TotalsOf(server.fd).hold.Percentile(100), 10000u) << "the kernel's receive stamps are read";

  player.SendTo(server, std::string(300, 'z'));
  batch::BeginPump(server.fd);
  EXPECT_EQ(Take(server, 100).result, -1) << "too big for ENet's buffer: an error, as ENet's own receive";
  batch::Release(server.fd);
}

TEST(DatagramBatch, HoldPercentilesAreTheUpperEdgesOfTheirBuckets) {
  HoldHistogram h;
  EXPECT_EQ(h.Percentile(99), 0u) << "empty";
  for (int i = 0; i < 98; ++i) h.Add(10);  // 0-25 us
  h.Add(3000);                             // 3000-3250 us
  h.Add(60000);                            // past the last edge
  struct Case {
    double p;
    std::uint64_t us;
  };
  // Of 100 samples the first 98 lie in the 0-25 bucket, so p50 and p98 both give 25. The 99th is
  // 3000, whose bucket ends at 3250. The 100th is past the last edge and is reported as 10000.
  for (const Case c : {Case{50, 25}, Case{98, 25}, Case{99, 3250}, Case{100, 10000}})
    EXPECT_EQ(h.Percentile(c.p), c.us) << "p" << c.p;
  HoldHistogram earlier = h;
  h.Add(600);
  // Subtracting the earlier copy leaves only the sample of 600, whose bucket ends at 625; the old
  // 60000 no longer counts.
  h -= earlier;
  EXPECT_EQ(h.Percentile(100), 625u) << "what came since the copy";
}

TEST(DatagramBatch, ASocketNobodyAdoptedIsLeftToTheSystem) {
  LoopbackSocket other, player;
  // The result -2 differs from both an error and an empty socket, so the caller can tell that the
  // batch did not handle the call.
  EXPECT_EQ(Queue(other, player, {"x"}), -2);
  EXPECT_EQ(Take(other).result, -2);
  EXPECT_EQ(batch::FamilyOf(other.fd), 0);
  EXPECT_FALSE(batch::Pending(other.fd));
  EXPECT_FALSE(batch::Adopt(-1));
}

}  // namespace
}  // namespace pg::server

// Random and mutated bytes through the decoder, a bounded number of times with fixed seeds.
// Under the sanitizer build this shows the decoder never reads outside its input; in every
// build it shows that whatever decodes re-encodes to something that decodes the same way.
#include <gtest/gtest.h>

#include <random>

#include "net/messages.h"
#include "net/value_stream.h"

namespace pg::net {
namespace {

// Decodes, and for a message that decodes, checks that its encoding is a fixed point.
void CheckOne(ByteView input) {
  const Decoded d = Decode(input);
  if (!d.ok()) return;
  if (const StateFull* s = std::get_if<StateFull>(&d.message); s && s->valuesError != WireError::kNone) {
    // A reader of the damaged state takes the values before the damage, then fails.
    std::vector<NetValue> values;
    for (const StateValue& v : s->values) values.push_back(Dequantise(v));
    ValueStream stream(values, s->valuesError);
    NetValue v;
    std::size_t read = 0;
    while (stream.Read(v)) ++read;
    ASSERT_EQ(read, s->values.size());
    ASSERT_TRUE(stream.Failed());
    return;
  }
  const Bytes once = Encode(d.message);
  const Decoded again = Decode(once);
  ASSERT_TRUE(again.ok()) << WireErrorName(again.error);
  ASSERT_EQ(Encode(again.message), once);
}

TEST(Fuzz, RandomBytes) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 80);
  Bytes input;
  for (int i = 0; i < 200000; ++i) {
    input.resize(static_cast<std::size_t>(length(rng)));
    for (auto& b : input) b = static_cast<std::uint8_t>(byte(rng));
    // Give known message types a fair share, or nearly everything dies at the first byte.
    if (!input.empty() && i % 2 == 0) input[0] = static_cast<std::uint8_t>(1 + byte(rng) % 21);
    CheckOne(input);
    if (HasFatalFailure()) return;
  }
}

TEST(Fuzz, MutatedValidMessages) {
  std::vector<Bytes> seeds;
  {
    Instantiate inst;
    inst.id = 1001;
    inst.owner = 1;
    inst.resource = "hilux";
    inst.data = {std::int32_t{3}, std::string("abc"), NetVector{1, 2, 3}};
    JoinedRoom joined{"512", 2, 4, {{1, "Ana"}, {2, "Bia"}}};
    std::vector<NetValue> truck = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f,
                                   0.9f, 1.0f, 0.2f, std::int32_t{1}, std::int32_t{2}, 1.1f, std::int32_t{3}, std::string("Ana")};
    StateFull full{1001, 3, {}, WireError::kNone};
    for (const NetValue& v : truck) full.values.push_back(Quantise(v));
    full.values.push_back(Quantise(NetVector{10.5f, 0.25f, -3}));
    full.values.push_back(Quantise(NetRotation{0, 0.38f, 0, 0.92f}));
    full.values.push_back(Quantise(61.3f, true));
    for (const Message& m : std::vector<Message>{Hello{1}, CreateRoom{"100", true, true, 4}, inst, joined, full,
                                                 StateDelta{1001, 3, {0x07, 0x10, 0x02, 0x31, 0x04, 0x00, 0x01, 0x00, 0x03}},
                                                 PlayerList{{{1, "A"}}}})
      seeds.push_back(Encode(m));
  }
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 100000; ++i) {
    Bytes b = seeds[static_cast<std::size_t>(i) % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: b[at] = static_cast<std::uint8_t>(byte(rng)); break;
        case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(byte(rng))); break;
      }
    }
    CheckOne(b);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace pg::net

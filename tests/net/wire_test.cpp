// The wire format: every message survives a round trip, a truck's state stays small, and
// damaged or hostile bytes give an error value.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "net/messages.h"
#include "net/protocol.h"
#include "net/wire.h"

namespace pg::net {
namespace {

// A truck's state in the order the game streams it: body RGB, wheel RGB, window RGBA, height,
// sound option, wheel model, rim size, decal, nickname.
std::vector<NetValue> TruckState(std::int32_t som, std::int32_t wheel, std::int32_t decal, NetValue name) {
  // Sixteen values: twelve floats, three ints and the name. The height is 0.12 at index 10 and som
  // sits at index 11, positions that the damage test relies on.
  return {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.35f, 0.12f,
          som,  wheel, 1.15f, decal, std::move(name)};
}

// The full state of object 1001 carrying these values.
StateFull FullState(const std::vector<NetValue>& values, std::uint8_t seq = 7) {
  // Values are quantised here, before encoding, so a decoded message can be compared directly with
  // the one built.
  StateFull m{1001, seq, {}, WireError::kNone};
  for (const NetValue& v : values) m.values.push_back(Quantise(v));
  return m;
}

// Feeds both the round trip and the truncation test, so a message type added here is covered by
// both. The samples lean towards edges: empty texts and lists, bytes that are not text, a full
// 32-bit number in Voice and both ends of the pace range.
std::vector<Message> EveryMessage() {
  Instantiate inst;
  inst.id = 2001;
  inst.owner = 2;
  inst.resource = "saveiro";
  inst.position = {1.5f, -2.0f, 300.25f};
  inst.rotation = {0.0f, 0.7071f, 0.0f, 0.7071f};
  inst.group = 7;
  // Holds null, both booleans, an int, a float, a text, a vector and a rotation, so one message
  // exercises all these encodings.
  inst.data = {std::monostate{}, true, false, std::int32_t{-5}, 2.5f, std::string("x"), NetVector{1, 2, 3},
               NetRotation{0, 0, 0, 1}};
  JoinedRoom joined;
  joined.name = "123";
  joined.actor = 3;
  joined.maxPlayers = 4;
  joined.players = {{1, "Ana"}, {2, ""}, {3, "Zé Ção"}};
  return {
      Hello{kProtocolVersion},
      Welcome{kProtocolVersion, 1024},
      SetNickname{"Ana"},
      JoinRandom{},
      CreateRoom{"998", true, false, 4},
      LeaveRoom{},
      inst,
      Destroy{1001},
      FullState(TruckState(2, 3, 4, std::string("Ana"))),
      StateDelta{1001, 7, {0x01, 0x04}},
      StateRequest{1001},
      JoinRandomFailed{netcode::kNoRoomFound, "no open room"},
      RequestRefused{MsgType::kCreateRoom, netcode::kRoomNameInUse, "in use"},
      joined,
      PlayerList{{{1, "Ana"}, {4, "Bia"}}},
      PlayerLeft{4},
      JoinRoom{"555", ""},
      JoinRoom{"555", std::string("\0\xff ticket", 9)},
      Redirect{"10.0.0.2:7777", "555", std::string("\x01\x02", 2)},
      Voice{2, 0xFFFFFFFFu, 3, Bytes{0x78, 0x01, 0x02}},
      Voice{7, 0, 0, Bytes{}},
      Resume{Bytes(kResumeTokenBytes, 0xA5)},
      JoinAsBot{Bytes(kResumeTokenBytes, 0x5A)},
      ResumeToken{Bytes(kResumeTokenBytes, 0x00)},
      Resumed{"123", 2, 4, {{1, "Ana"}, {2, "Bia"}}, {1001, 2001, 2002}},
      Resumed{"", 1, 4, {{1, "Ana"}}, {}},
      PlayerStatus{3, playerflag::kLost | playerflag::kBot},
      PlayerStatus{3, 0},
      StatePace{-50},
      StatePace{7},
      StatePace{50},
  };
}

TEST(Wire, EveryMessageRoundTrips) {
  for (const Message& m : EveryMessage()) {
    SCOPED_TRACE(MsgTypeName(TypeOf(m)));
    const Bytes bytes = Encode(m);
    const Decoded d = Decode(bytes);
    ASSERT_TRUE(d.ok()) << WireErrorName(d.error);
    EXPECT_EQ(d.message, m);
  }
}

TEST(Wire, ValuesKeepTypeAndExactBits) {
  // A NaN with extra payload bits, so that a codec replacing it with a standard NaN would be
  // caught.
  const float nan = std::bit_cast<float>(0x7FC01234u);
  const std::vector<NetValue> values = {
      std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), std::int32_t{0},
      std::int32_t{-1}, -0.0f, std::numeric_limits<float>::infinity(), nan, std::numeric_limits<float>::denorm_min(),
      std::string(), std::string(kMaxTextBytes, 'a'), std::monostate{}, true, false,
      NetVector{-1e30f, 0, 1e-30f}, NetRotation{1, 2, 3, 4}};
  Writer w;
  w.Values(values);
  Reader r(w.bytes());
  std::vector<NetValue> back;
  ASSERT_TRUE(r.Values(back));
  // Reading the values is not enough: the reader must also have used up the whole buffer, or the
  // writer put out more than the reader understands.
  ASSERT_TRUE(r.End());
  ASSERT_EQ(back.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    // Checked first and fatally, because std::get on the wrong alternative below would throw.
    ASSERT_EQ(back[i].index(), values[i].index());
    // Floats are compared as bits: a NaN is unequal to itself, and -0.0f equals 0.0f, so plain
    // equality would reject a good NaN and miss a lost sign.
    if (const float* f = std::get_if<float>(&values[i])) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(back[i])), std::bit_cast<std::uint32_t>(*f));
    } else {
      EXPECT_EQ(back[i], values[i]);
    }
  }
}

// Bytes of the same values in a protocol with a one-byte tag per value: float 5, int 5, text 3 + length.
std::size_t OneTagPerValueBytes(const std::vector<NetValue>& values) {
  std::size_t n = 0;
  for (const NetValue& v : values) {
    switch (TypeOf(v)) {
      case NetValueType::kFloat:
      case NetValueType::kInt: n += 5; break;
      case NetValueType::kText: n += 3 + std::get<std::string>(v).size(); break;
      // A null costs just its tag. Vectors and rotations would be undercounted here, but
      // TruckState holds none.
      default: n += 1; break;
    }
  }
  return n;
}

TEST(Wire, TruckStateIsSmallerThanOneTagPerValue) {
  struct Case {
    const char* what;
    std::vector<NetValue> values;
  };
  // The int furthest from zero, to make the ints cost as much as they can. The rival count does
  // not move with it: 15 numbers at 5 bytes plus 6 for "Ana" is 81, so the message may take at
  // most 80.
  const std::int32_t big = std::numeric_limits<std::int32_t>::min();
  const Case cases[] = {
      {"typical", TruckState(2, 3, 4, std::string("Ana"))},
      {"null nickname", TruckState(0, 0, 0, std::monostate{})},
      {"ints at their widest", TruckState(big, big, big, std::string("Ana"))},
      {"long nickname", TruckState(1, 1, 1, std::string(200, 'n'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.values.size(), 16u);
    // The whole message, header included, against the other protocol's values alone.
    EXPECT_LT(Encode(FullState(c.values)).size(), OneTagPerValueBytes(c.values));
  }
  // 1 type + 2 id + 1 sequence + 1 count + 8 type codes + 48 + 3 + 4
  EXPECT_EQ(Encode(FullState(TruckState(2, 3, 4, std::string("Ana")))).size(), 68u);
}

TEST(Wire, DamagedFullStateKeepsTheValuesBeforeTheDamage) {
  Bytes bytes = Encode(FullState(TruckState(2, 3, 4, std::string("Ana"))));
  // Type codes start after type, id (2 bytes), sequence and count: value 12 (index 11) is the
  // high nibble of code byte 5. Make it an unknown code.
  bytes[5 + 5] = static_cast<std::uint8_t>((bytes[5 + 5] & 0x0F) | 0xF0);
  const Decoded d = Decode(bytes);
  // Damage among the values does not fail the message as a whole. It is reported in valuesError,
  // so a caller that looks at ok() alone would miss it.
  ASSERT_TRUE(d.ok());
  const auto& s = std::get<StateFull>(d.message);
  EXPECT_EQ(s.valuesError, WireError::kBadValueType);
  ASSERT_EQ(s.values.size(), 11u);
  // Index 10 is the last value before the damaged code, and it must come through unchanged.
  EXPECT_EQ(Dequantise(s.values[10]), NetValue(0.12f));

  // Cut inside the nickname: everything but the last value survives.
  Bytes cut = Encode(FullState(TruckState(2, 3, 4, std::string("Ana"))));
  // The message ends with a length byte and "Ana". Dropping two bytes leaves a length of 3 with
  // just "A" behind it, so the sixteenth value fails and fifteen remain.
  cut.resize(cut.size() - 2);
  const Decoded dc = Decode(cut);
  ASSERT_TRUE(dc.ok());
  EXPECT_EQ(std::get<StateFull>(dc.message).valuesError, WireError::kTruncated);
  EXPECT_EQ(std::get<StateFull>(dc.message).values.size(), 15u);
}

TEST(Wire, HostileBytesAreErrors) {
  auto bytes = [](std::initializer_list<int> l) {
    Bytes b;
    for (int x : l) b.push_back(static_cast<std::uint8_t>(x));
    return b;
  };
  const std::uint8_t state = static_cast<std::uint8_t>(MsgType::kStateFull);
  const std::uint8_t delta = static_cast<std::uint8_t>(MsgType::kStateDelta);
  const std::uint8_t nick = static_cast<std::uint8_t>(MsgType::kSetNickname);
  const std::uint8_t hello = static_cast<std::uint8_t>(MsgType::kHello);
  const std::uint8_t destroy = static_cast<std::uint8_t>(MsgType::kDestroy);
  const std::uint8_t list = static_cast<std::uint8_t>(MsgType::kPlayerList);
  const std::uint8_t create = static_cast<std::uint8_t>(MsgType::kCreateRoom);
  struct Case {
    const char* what;
    Bytes input;
    WireError error;
  };
  // Length 23 followed by 23 real bytes, 25 in all with the type. Nothing is missing from the
  // message, so the wrong token length itself must be what is refused.
  Bytes shortToken = bytes({static_cast<std::uint8_t>(MsgType::kResume), 23});
  shortToken.resize(25, 7);
  // Varints carry seven bits a byte, lowest first. Thus 0x81 0x08 is 1 + 8 * 128 = 1025, one 0x08
  // after four 0x80 is 2^31, just past int32, and a fifth byte of 0x1F sets bit 32. Lengths and
  // counts over their cap expect kTooLong even though the bytes they announce are absent, so the
  // cap has to be tested before the data is looked for.
  const Case cases[] = {
      {"empty", {}, WireError::kEmpty},
      {"unknown type", bytes({0}), WireError::kUnknownMessage},
      {"unknown type 255", bytes({255, 1, 2}), WireError::kUnknownMessage},
      {"hello cut short", bytes({hello, 0x50, 0x47}), WireError::kTruncated},
      {"hello of another protocol", bytes({hello, 1, 2, 3, 4, 1, 0}), WireError::kBadMagic},
      {"varint of six bytes", bytes({destroy, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}), WireError::kBadVarint},
      {"varint over 32 bits", bytes({destroy, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), WireError::kBadVarint},
      {"object id zero", bytes({destroy, 0}), WireError::kOutOfRange},
      {"object id over int32", bytes({destroy, 0x80, 0x80, 0x80, 0x80, 0x08}), WireError::kOutOfRange},
      {"text longer than the cap", bytes({nick, 0x81, 0x08}), WireError::kTooLong},
      {"text longer than the message", bytes({nick, 10, 'a', 'b'}), WireError::kTruncated},
      {"text length of 4 GB", bytes({nick, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), WireError::kTooLong},
      {"too many values", bytes({state, 0x01, 0, 65}), WireError::kTooLong},
      {"value count of 4 G", bytes({state, 0x01, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), WireError::kTooLong},
      {"an invalid value code", bytes({state, 0x01, 0, 1, 0x0B}), WireError::kBadValueType},
      {"full state without its sequence", bytes({state, 0x01}), WireError::kTruncated},
      {"delta with no changes", bytes({delta, 0x01, 3}), WireError::kTruncated},
      {"the retired whole state", bytes({8, 0x01, 0}), WireError::kUnknownMessage},
      {"too many players", bytes({list, 65}), WireError::kTooLong},
      {"player actor zero", bytes({list, 1, 0, 0}), WireError::kOutOfRange},
      {"room flags out of range", bytes({create, 0, 4, 4}), WireError::kOutOfRange},
      {"trailing bytes", bytes({destroy, 1, 0}), WireError::kTrailingBytes},
      {"resume token one byte short", shortToken, WireError::kOutOfRange},
      {"resume token one byte long", bytes({static_cast<std::uint8_t>(MsgType::kResume), 25}), WireError::kTooLong},
      {"player flags out of range", bytes({static_cast<std::uint8_t>(MsgType::kPlayerStatus), 1, 4}),
       WireError::kOutOfRange},
      // Zigzag 102 is +51: past half the beat, which no shift needs.
      {"a pace past half the beat", bytes({static_cast<std::uint8_t>(MsgType::kStatePace), 102}), WireError::kOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.input);
    // A case passes by either route: an error for the whole message, or a full state that decodes
    // and carries the expected error in valuesError. The second route skips the ok() check below,
    // which would reject it.
    if (const StateFull* s = std::get_if<StateFull>(&d.message); d.ok() && s) {
      // A state message that fails in its values decodes to the values before the failure.
      EXPECT_EQ(s->valuesError, c.error);
      EXPECT_TRUE(s->values.empty());
      continue;
    }
    EXPECT_FALSE(d.ok());
    EXPECT_EQ(d.error, c.error) << WireErrorName(d.error);
  }
}

TEST(Wire, EveryTruncationOfEveryMessageIsCaught) {
  for (const Message& m : EveryMessage()) {
    SCOPED_TRACE(MsgTypeName(TypeOf(m)));
    const Bytes full = Encode(m);
    // Starts at the empty prefix and stops one byte short of the whole message, which is the one
    // length that should decode cleanly.
    for (std::size_t n = 0; n < full.size(); ++n) {
      const Decoded d = Decode(ByteView(full.data(), n));
      if (d.ok()) {
        // Only a full state cut inside its values decodes, and then it says so; a delta's
        // changes are only read against its full state.
        if (std::holds_alternative<StateDelta>(d.message)) continue;
        ASSERT_TRUE(std::holds_alternative<StateFull>(d.message)) << "prefix of " << n << " bytes";
        // A shortened state that claimed kNone would pass for a complete one with fewer values.
        EXPECT_NE(std::get<StateFull>(d.message).valuesError, WireError::kNone);
      }
    }
  }
}

// The limit counts bytes, not characters. In the third check, byte three is the first half of the
// ã, so the cut falls back to two bytes; a limit smaller than the first character gives an empty
// text.
TEST(Wire, CutUtf8NeverSplitsACharacter) {
  EXPECT_EQ(CutUtf8("Ana", 10), "Ana");
  EXPECT_EQ(CutUtf8("Ana", 2), "An");
  EXPECT_EQ(CutUtf8("Jo\xC3\xA3o", 3), "Jo");  // "João": the ã is two bytes
  EXPECT_EQ(CutUtf8("Jo\xC3\xA3o", 4), "Jo\xC3\xA3");
  EXPECT_EQ(CutUtf8("\xE2\x82\xAC", 2), "");  // a three-byte euro sign does not fit
}

TEST(Wire, TextsFromTheOtherSideStayOnOneLogLine) {
  EXPECT_EQ(QuotedForLog("Ana"), "\"Ana\"");
  EXPECT_EQ(QuotedForLog("Jo\xC3\xA3o"), "\"Jo\xC3\xA3o\"");  // UTF-8 passes
  // Line breaks become \x0a and \x0d, so a text cannot start a log line of its own. Quotes and
  // backslashes are escaped too, which keeps the end of the text clear and a typed "\x0a" distinct
  // from a real line break.
  EXPECT_EQ(QuotedForLog("a\nroom \"x\" created\r\\"), "\"a\\x0aroom \\\"x\\\" created\\x0d\\\\\"");
}

// Bytes that are no UTF-8 are escaped one by one, and the well-formed characters around them pass.
TEST(Wire, TextsFromTheOtherSideLeaveTheLogValidUtf8) {
  struct Case {
    const char* what;
    // out leaves off the surrounding quotes, which the check adds.
    std::string in, out;
  };
  // Some inputs look decodable but are not valid: C0 AF and E0 80 AF spell "/" in too many bytes,
  // ED A0 80 would be U+D800 and F4 90 80 80 would be U+110000. C2 9B is well formed, yet escaped
  // because U+009B is a control character, while U+00A0, just past that range, passes. Literals
  // are split before "b" and "31m" because a hex escape would swallow those digits.
  for (const Case& c : std::vector<Case>{
           {"Latin-1", "Jo\xE3o", "Jo\\xe3o"},
           {"a stray continuation byte", "a\x80" "b", "a\\x80b"},
           {"a cut sequence at the end", "Jo\xC3", "Jo\\xc3"},
           {"a cut sequence before ASCII", "\xE2\x82z", "\\xe2\\x82z"},
           {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
           {"an overlong three-byte form", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
           {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
           {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
           {"a C1 control (CSI)", "\xC2\x9B" "31m", "\\xc2\\x9b31m"},
           {"the euro sign, the last code point and an emoji",
            "\xE2\x82\xAC \xF4\x8F\xBF\xBF \xF0\x9F\x9A\x97", "\xE2\x82\xAC \xF4\x8F\xBF\xBF \xF0\x9F\x9A\x97"},
           {"a no-break space", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
       }) {
    EXPECT_EQ(QuotedForLog(c.in), "\"" + c.out + "\"") << c.what;
  }
}

}  // namespace
}  // namespace pg::net

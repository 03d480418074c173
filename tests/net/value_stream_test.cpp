// The state stream as an observer sees it: typed reads in order, and an invalid-type failure
// that stops the rest of the message.
#include <gtest/gtest.h>

#include "net/value_stream.h"

namespace pg::net {
namespace {

// The fields a truck streams, read the way the truck's properties read them.
struct Truck {
  float rgb[10] = {};
  float altura = 0;
  std::int32_t som = 0, wheel = 0, decal = 0;
  float size = 0;
  std::optional<std::string> name;

  // The results of the reads are ignored, which works because a stream that has failed leaves the
  // targets of later reads alone. The order fixes the indexes used below: rgb 0 to 9, altura 10,
  // som 11, wheel 12, size 13, decal 14, name 15.
  void Read(StateStream& s) {
    for (float& c : rgb) s.ReadFloat(c);
    s.ReadFloat(altura);
    s.ReadInt(som);
    s.ReadInt(wheel);
    s.ReadFloat(size);
    s.ReadInt(decal);
    s.ReadText(name);
  }
  // Must keep the order of Read, since values are matched by position and carry no field names.
  void Write(StateStream& s) const {
    for (float c : rgb) s.WriteFloat(c);
    s.WriteFloat(altura);
    s.WriteInt(som);
    s.WriteInt(wheel);
    s.WriteFloat(size);
    s.WriteInt(decal);
    // A missing name still fills its slot with a null, so the count stays at 16.
    if (name) s.WriteText(*name);
    else s.WriteNull();
  }
};

// Each field differs from its default in Truck, so a field that a read skips shows up in the
// comparisons.
Truck Customised() {
  Truck t;
  for (int i = 0; i < 10; ++i) t.rgb[i] = 0.1f * static_cast<float>(i + 1);
  t.altura = 0.25f;
  t.som = 2;
  t.wheel = 5;
  t.size = 1.2f;
  t.decal = 3;
  t.name = "Ana";
  return t;
}

TEST(ValueStream, WrittenValuesReadBackInOrder) {
  std::vector<NetValue> wire;
  ValueStream out(wire);
  ASSERT_TRUE(out.IsWriting());
  Customised().Write(out);
  ASSERT_EQ(wire.size(), 16u);
  EXPECT_EQ(TypeOf(wire[11]), NetValueType::kInt);    // sound option before the wheel model
  EXPECT_EQ(TypeOf(wire[13]), NetValueType::kFloat);  // rim size after it

  Truck got;
  ValueStream in(wire, WireError::kNone);
  EXPECT_FALSE(in.IsWriting());
  got.Read(in);
  EXPECT_FALSE(in.Failed()) << in.Failure();
  const Truck want = Customised();
  // Exact float comparison holds here because the vector filled by Write goes to Read without a
  // quantising step.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got.rgb[i], want.rgb[i]);
  EXPECT_EQ(got.altura, want.altura);
  EXPECT_EQ(got.som, 2);
  EXPECT_EQ(got.wheel, 5);
  EXPECT_EQ(got.size, 1.2f);
  EXPECT_EQ(got.decal, 3);
  EXPECT_EQ(got.name, "Ana");
}

TEST(ValueStream, NullNicknameIsAccepted) {
  Truck t = Customised();
  t.name.reset();
  std::vector<NetValue> wire;
  ValueStream out(wire);
  t.Write(out);
  Truck got;
  // Preset, so the test can tell a null that clears the name from a read that did nothing.
  got.name = "old";
  ValueStream in(wire, WireError::kNone);
  got.Read(in);
  EXPECT_FALSE(in.Failed()) << in.Failure();
  EXPECT_FALSE(got.name.has_value());
}

TEST(ValueStream, WrongTypeStopsTheRestOfTheMessage) {
  struct Case {
    const char* what;
    std::size_t bad;  // index of the damaged value
    NetValue replacement;
    const char* failure;
  };
  // Failure texts count from one, so index 11 is reported as value 12.
  const Case cases[] = {
      {"text for the sound option", 11, std::string("2"), "value 12: expected int32, got text"},
      {"int for a colour", 0, std::int32_t{1}, "value 1: expected float32, got int32"},
      {"null for the rim size", 13, std::monostate{}, "value 14: expected float32, got null"},
      {"float for the nickname", 15, 1.0f, "value 16: expected text, got float32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NetValue> wire;
    ValueStream out(wire);
    Customised().Write(out);
    // Replacing in place keeps all 16 values, so the type is the one thing wrong.
    wire[c.bad] = c.replacement;

    Truck old;  // all zero, no name
    old.name = "before";
    Truck got = old;
    ValueStream in(wire, WireError::kNone);
    got.Read(in);
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(in.Failure(), c.failure);
    // Fields before the bad value took the new values, the bad one and all after kept theirs.
    const Truck want = Customised();
    const float* got_f[] = {&got.rgb[0], &got.rgb[1], &got.rgb[2], &got.rgb[3], &got.rgb[4],
                            &got.rgb[5], &got.rgb[6], &got.rgb[7], &got.rgb[8], &got.rgb[9], &got.altura};
    const float* want_f[] = {&want.rgb[0], &want.rgb[1], &want.rgb[2], &want.rgb[3], &want.rgb[4],
                             &want.rgb[5], &want.rgb[6], &want.rgb[7], &want.rgb[8], &want.rgb[9], &want.altura};
    // A bad index of 0 leaves all eleven floats at zero; 11 or more lets all eleven take the new
    // values.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(*got_f[i], i < c.bad ? *want_f[i] : 0.0f) << "value " << i + 1;
    // som has index 11, so it changes when the bad index lies past that: 13 gives 2, while 11
    // leaves 0.
    EXPECT_EQ(got.som, c.bad > 11 ? 2 : 0);
    EXPECT_EQ(got.wheel, c.bad > 12 ? 5 : 0);
    EXPECT_EQ(got.size, c.bad > 13 ? 1.2f : 0.0f);
    EXPECT_EQ(got.decal, c.bad > 14 ? 3 : 0);
    // name is read last, at index 15, and no case has a bad index above 15, so it is never
    // replaced.
    EXPECT_EQ(got.name, "before");
  }
}

TEST(ValueStream, ShortOrDamagedMessagesFailAtTheirEnd) {
  const std::vector<NetValue> two = {1.0f, 2.0f};
  {
    ValueStream in(two, WireError::kNone);
    // c starts at 7 so that a failed read writing a zero would be noticed.
    float a = 0, b = 0, c = 7;
    EXPECT_TRUE(in.ReadFloat(a));
    EXPECT_TRUE(in.ReadFloat(b));
    EXPECT_FALSE(in.ReadFloat(c));
    EXPECT_EQ(c, 7);
    EXPECT_EQ(in.Failure(), "value 3: expected float32, the message has only 2 values");
  }
  {
    // The values are the same as above, but the error passed in changes what running out of them
    // means: the message was cut on the wire rather than sent too short.
    ValueStream in(two, WireError::kTruncated);
    float a = 0, b = 0, c = 7;
    in.ReadFloat(a);
    in.ReadFloat(b);
    EXPECT_FALSE(in.ReadFloat(c));
    EXPECT_EQ(in.Failure(), "value 3: damaged on the wire (truncated)");
  }
}

}  // namespace
}  // namespace pg::net

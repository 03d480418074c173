// A truck's state on the wire: its 16 property values and its pose, as a spawned truck writes
// them ten times a second. Bytes a tick (the message payload, as ENet carries it) of a driving
// and of a parked truck in the compact stream (full states once a second, deltas in between),
// against the plain value list every tick (the stream before it was compact), and the cost of
// encoding and of reading a tick.
//   full_bytes         one full state;  values_bytes: the 19 values as they are (4 a number)
//   plain_bytes        the same state as a plain typed value list, sent every tick
//   delta_avg/max      the deltas between full states
//   per_tick_avg       everything sent over the run, a tick
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "net/messages.h"
#include "net/state_codec.h"
#include "net/value_stream.h"

namespace {

using namespace pg;

constexpr double kTick = 0.1;  // s, the game's state interval

// The truck as it writes itself: properties (PlayerProperties), then the pose (NetworkTransform).
struct Truck {
  double x = 120, z = -40, heading = 0.3, speed = 0;  // m, m, rad, km/h
  bool driving = true;
  int tick = 0;

  void Step() {
    ++tick;
    if (!driving) return;
    // Speeds up to about 100 km/h and back, turning now and then.
    speed = 60 + 40 * std::sin(tick * 0.02);
    const double yaw_rate = 0.5 * std::sin(tick * 0.05);  // rad/s, about 30 degrees a second at most
    heading += yaw_rate * kTick;
    x += std::sin(heading) * speed / 3.6 * kTick;
    z += std::cos(heading) * speed / 3.6 * kTick;
  }

  void Write(StateStream& s) const {
    for (float v : {0.8f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.4f, -0.18f}) s.WriteFloat(v);
    s.WriteInt(3);       // speaker box
    s.WriteInt(2);       // wheel model
    s.WriteFloat(1.3f);  // rim size
    s.WriteInt(5);       // decal
    s.WriteText("Ana");
    const double pitch = driving ? 0.02 * std::sin(tick * 0.7) : 0, roll = driving ? 0.015 * std::sin(tick * 0.9) : 0;
    s.WriteVector({static_cast<float>(x), static_cast<float>(0.42 + (driving ? 0.01 * std::sin(tick * 1.3) : 0)),
                   static_cast<float>(z)});
    const double cy = std::cos(heading / 2), sy = std::sin(heading / 2), cp = std::cos(pitch / 2),
                 sp = std::sin(pitch / 2), cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    s.WriteRotation({static_cast<float>(sp * cy * cr + cp * sy * sr), static_cast<float>(cp * sy * cr - sp * cy * sr),
                     static_cast<float>(cp * cy * sr - sp * sy * cr), static_cast<float>(cp * cy * cr + sp * sy * sr)});
    s.WriteTenths(static_cast<float>(speed));
  }
};

struct Written {
  std::vector<NetValue> values;
  std::vector<std::uint8_t> tenths;
};

Written WriteOf(const Truck& t) {
  Written w;
  net::ValueStream out(w.values, &w.tenths);
  t.Write(out);
  return w;
}

std::size_t ValuesBytes(const std::vector<NetValue>& values) {
  std::size_t n = 0;
  for (const NetValue& v : values) {
    switch (TypeOf(v)) {
      case NetValueType::kText: n += std::get<std::string>(v).size() + 1; break;
      case NetValueType::kVector: n += 12; break;
      case NetValueType::kRotation: n += 16; break;
      default: n += 4; break;
    }
  }
  return n;
}

// Ten seconds of a truck, ticks of 0.1 s: the bytes the compact stream sends.
void Figures(benchmark::State& state, bool driving) {
  Truck truck;
  truck.driving = driving;
  if (!driving) truck.speed = 0;
  std::size_t full = 0, deltas = 0, delta_bytes = 0, delta_max = 0, total = 0, ticks = 0, plain = 0;
  for (auto _ : state) {
    net::StateEncoder encoder;
    net::Bytes out;
    for (int i = 0; i < 100; ++i) {
      truck.Step();
      const Written w = WriteOf(truck);
      const auto sent = encoder.Encode(1001, w.values, w.tenths, i * kTick, 1.0, out);
      ++ticks;
      total += out.size();
      if (sent == net::StateEncoder::Sent::kFull) full = out.size();
      if (sent == net::StateEncoder::Sent::kDelta) {
        ++deltas;
        delta_bytes += out.size();
        delta_max = std::max(delta_max, out.size());
      }
      if (i == 0) {
        net::Writer plain_w;
        plain_w.U8(8);       // the plain state message: type, id, value list
        plain_w.VarU32(1001);
        plain_w.Values(w.values);
        plain = plain_w.bytes().size();
      }
    }
  }
  const Written w = WriteOf(truck);
  state.counters["full_bytes"] = static_cast<double>(full);
  state.counters["values_bytes"] = static_cast<double>(ValuesBytes(w.values));
  state.counters["plain_bytes"] = static_cast<double>(plain);
  state.counters["delta_avg"] = deltas ? static_cast<double>(delta_bytes) / static_cast<double>(deltas) : 0;
  state.counters["delta_max"] = static_cast<double>(delta_max);
  state.counters["per_tick_avg"] = ticks ? static_cast<double>(total) / static_cast<double>(ticks) : 0;
}

void BM_DrivingTruckBytes(benchmark::State& state) { Figures(state, true); }
BENCHMARK(BM_DrivingTruckBytes);

void BM_ParkedTruckBytes(benchmark::State& state) { Figures(state, false); }
BENCHMARK(BM_ParkedTruckBytes);

// What the owner's client does a tick: the observer writes its values, the encoder picks the delta.
void BM_WriteAndEncodeDrivingTick(benchmark::State& state) {
  Truck truck;
  net::StateEncoder encoder;
  net::Bytes out;
  std::vector<NetValue> values;
  std::vector<std::uint8_t> tenths;
  double now = 0;
  for (auto _ : state) {
    truck.Step();
    values.clear();
    tenths.clear();
    net::ValueStream s(values, &tenths);
    truck.Write(s);
    encoder.Encode(1001, values, tenths, now, 1.0, out);
    now += kTick;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteAndEncodeDrivingTick);

// A driving truck's full state, and its delta five ticks later.
struct FullAndDelta {
  net::Bytes full, delta;
};
FullAndDelta FullThenDelta() {
  Truck truck;
  net::StateEncoder encoder;
  FullAndDelta out;
  Written w = WriteOf(truck);
  encoder.Encode(1001, w.values, w.tenths, 0, 1.0, out.full);
  for (int i = 0; i < 5; ++i) truck.Step();
  w = WriteOf(truck);
  encoder.Encode(1001, w.values, w.tenths, 0.5, 1.0, out.delta);
  return out;
}

// What a receiving client does a tick: decode the delta, apply it to its full state, read the values.
void BM_DecodeAndReadDelta(benchmark::State& state) {
  const auto [full, delta] = FullThenDelta();
  const auto base = std::get<net::StateFull>(net::Decode(full).message).values;
  std::vector<net::StateValue> now;
  std::vector<NetValue> values;
  for (auto _ : state) {
    const net::Decoded d = net::Decode(delta);
    net::Reader r(std::get<net::StateDelta>(d.message).changes);
    net::ReadDelta(r, base, now);
    values.clear();
    for (const auto& v : now) values.push_back(net::Dequantise(v));
    net::ValueStream in(values, net::WireError::kNone);
    NetValue v;
    while (in.Read(v)) benchmark::DoNotOptimize(v);
  }
  state.counters["delta_bytes"] = static_cast<double>(delta.size());
}
BENCHMARK(BM_DecodeAndReadDelta);

// What the room server does with a delta before relaying it: header, then the check in place.
void BM_ServerChecksDelta(benchmark::State& state) {
  const auto [full, delta] = FullThenDelta();
  net::StateLayout layout;
  {
    net::Reader r(full);
    net::StateHeader h;
    net::ReadStateHeader(r, h);
    net::SkimStateValues(r, layout);
  }
  for (auto _ : state) {
    net::Reader r(delta);
    net::StateHeader h;
    benchmark::DoNotOptimize(net::ReadStateHeader(r, h) && net::SkimDelta(r, layout));
  }
}
BENCHMARK(BM_ServerChecksDelta);

}  // namespace

BENCHMARK_MAIN();

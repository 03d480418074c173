// The truck's 16-value state message: its size against a one-byte-tag-per-value encoding, and
// the cost of writing, decoding and reading it as the game does.
#include <benchmark/benchmark.h>

#include "net/messages.h"
#include "net/value_stream.h"

namespace {

using namespace pg;

std::vector<NetValue> Truck() {
  return {0.8f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.4f, 0.18f,
          std::int32_t{3}, std::int32_t{2}, 1.3f, std::int32_t{5}, std::string("Ana")};
}

// 12 floats and 3 ints at 5 bytes, the text at 3 + length.
double OneTagPerValueBytes() { return 12 * 5 + 3 * 5 + 3 + 3; }

void BM_EncodeTruckState(benchmark::State& state) {
  const auto values = Truck();
  net::Bytes buf;
  buf.reserve(256);
  for (auto _ : state) {
    buf.clear();
    net::Writer w(buf);
    net::EncodeState(1001, values, w);
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["bytes"] = static_cast<double>(buf.size());
  state.counters["one_tag_per_value_bytes"] = OneTagPerValueBytes();
}
BENCHMARK(BM_EncodeTruckState);

void BM_DecodeTruckState(benchmark::State& state) {
  net::Writer w;
  net::EncodeState(1001, Truck(), w);
  const net::Bytes bytes = w.Take();
  for (auto _ : state) {
    net::Decoded d = net::Decode(bytes);
    benchmark::DoNotOptimize(d);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeTruckState);

// What a receiving client does per message: decode, then read the 16 typed fields.
void BM_DecodeAndReadTruckState(benchmark::State& state) {
  net::Writer w;
  net::EncodeState(1001, Truck(), w);
  const net::Bytes bytes = w.Take();
  float f[12];
  std::int32_t i[3];
  std::optional<std::string> name;
  for (auto _ : state) {
    net::Decoded d = net::Decode(bytes);
    const auto& s = std::get<net::State>(d.message);
    net::ValueStream in(s.values, s.valuesError);
    for (int k = 0; k < 11; ++k) in.ReadFloat(f[k]);
    in.ReadInt(i[0]);
    in.ReadInt(i[1]);
    in.ReadFloat(f[11]);
    in.ReadInt(i[2]);
    in.ReadText(name);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(i);
  }
}
BENCHMARK(BM_DecodeAndReadTruckState);

// What the owner's client does per message: the observer writes 16 values, then the encoding.
void BM_WriteAndEncodeTruckState(benchmark::State& state) {
  const auto truck = Truck();
  std::vector<NetValue> values;
  values.reserve(16);
  net::Bytes buf;
  buf.reserve(256);
  for (auto _ : state) {
    values.clear();
    net::ValueStream out(values);
    for (const NetValue& v : truck) out.Write(v);
    buf.clear();
    net::Writer w(buf);
    net::EncodeState(1001, values, w);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_WriteAndEncodeTruckState);

}  // namespace

BENCHMARK_MAIN();

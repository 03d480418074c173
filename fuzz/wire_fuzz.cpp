// The wire decoder on any bytes. The sanitizers watch that it never reads outside its input;
// the rules checked here: what decodes re-encodes to a fixed point; a full state damaged
// part-way reads back its values up to the damage and then fails; and the room server's
// in-place checks of a state message (the header, the skim of a full state, the skim of a delta
// against its full state's layout) say yes exactly when the receivers' full decoding does, so
// the server never relays a state the receivers cannot read, nor drops one they could.
#include <cstddef>
#include <cstdint>

#include "fuzz_records.h"
#include "net/messages.h"
#include "net/state_codec.h"
#include "net/value_stream.h"

namespace {

using namespace pg;
using namespace pg::net;

// A truck's full state, which the deltas of the input are read against.
struct Base {
  std::vector<StateValue> values;
  StateLayout layout;
  Base() {
    for (float f : {0.8f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.4f, -0.18f}) values.push_back(Quantise(f));
    for (std::int32_t i : {3, 2}) values.push_back(Quantise(i));
    values.push_back(Quantise(1.3f));
    values.push_back(Quantise(std::int32_t{5}));
    values.push_back(Quantise(std::string("Ana")));
    values.push_back(Quantise(NetVector{120.5f, 0.42f, -40.25f}));
    values.push_back(Quantise(NetRotation{0, 0.15f, 0, 0.99f}));
    values.push_back(Quantise(61.3f, true));
    values.push_back(Quantise(true));
    values.push_back(Quantise(NetValue{}));
    Bytes b;
    Writer w(b);
    WriteStateValues(w, values);
    Reader r(b);
    PG_FUZZ_CHECK(SkimStateValues(r, layout) && r.End());
  }
};

void CheckDecoder(ByteView in, const Decoded& d) {
  if (!d.ok()) return;
  if (const StateFull* s = std::get_if<StateFull>(&d.message); s && s->valuesError != WireError::kNone) {
    std::vector<NetValue> values;
    for (const StateValue& v : s->values) values.push_back(Dequantise(v));
    ValueStream stream(values, s->valuesError);
    NetValue v;
    std::size_t read = 0;
    while (stream.Read(v)) ++read;
    PG_FUZZ_CHECK(read == s->values.size());
    PG_FUZZ_CHECK(stream.Failed());
    return;
  }
  const Bytes once = Encode(d.message);
  const Decoded again = Decode(once);
  PG_FUZZ_CHECK(again.ok());
  PG_FUZZ_CHECK(Encode(again.message) == once);
  (void)in;
}

void CheckServersView(ByteView in, const Decoded& d) {
  static const Base base;
  Reader r(in);
  StateHeader h;
  if (!ReadStateHeader(r, h)) return;
  const ByteView body = in.subspan(r.position());
  if (h.full) {
    StateLayout layout;
    Reader skim(body);
    const bool skimmed = SkimStateValues(skim, layout) && skim.End();
    const StateFull* s = d.ok() ? std::get_if<StateFull>(&d.message) : nullptr;
    const bool decoded = s && s->valuesError == WireError::kNone;
    PG_FUZZ_CHECK(skimmed == decoded);
    if (decoded) {
      PG_FUZZ_CHECK(layout.count == s->values.size());
      for (std::size_t i = 0; i < s->values.size(); ++i) PG_FUZZ_CHECK(layout.kinds[i] == s->values[i].kind);
    }
    return;
  }
  Reader skim(body);
  const bool skimmed = SkimDelta(skim, base.layout);
  Reader read(body);
  std::vector<StateValue> out;
  const bool applied = ReadDelta(read, base.values, out);
  PG_FUZZ_CHECK(skimmed == applied);
  if (applied) {
    PG_FUZZ_CHECK(out.size() == base.values.size());
    for (std::size_t i = 0; i < out.size(); ++i) PG_FUZZ_CHECK(out[i].kind == base.values[i].kind);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  const Decoded d = Decode(in);
  CheckDecoder(in, d);
  CheckServersView(in, d);
  return 0;
}

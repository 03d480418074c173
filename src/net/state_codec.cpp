/*
 * Turns an object's list of values into compact state messages and reads them back. Quantise makes
 * integers of the values, and those are either written whole with their kinds (a full) or as
 * differences from an earlier full (a delta). A delta carries no kinds, so its reader needs the
 * base values, or at least the layout that SkimStateValues records from the full. The skimming
 * readers walk the same bytes through the same code without building values. StateEncoder is the
 * sending side: it keeps the last full as its base and chooses between full, delta and nothing.
 */
#include "net/state_codec.h"

#include <bit>
#include <cmath>
#include <limits>

#include "net/messages.h"

namespace pg::net {

namespace {

// Vector components keep three decimals: 12.3456 travels as 12346 and comes back as 12.346. An
// int32 then reaches about 2,147,483 units either way; a vector beyond that goes as kVectorExact.
constexpr double kMmPerUnit = 1000.0;
constexpr double kRotationSteps = 2048.0;
constexpr double kTenthsPerUnit = 10.0;

// These numbers go on the wire in four bits each, so a code must stay within 0..15 and sender and
// receiver must agree on its meaning. A bool has two codes because its value is the code and no
// payload follows.
enum class Code : std::uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kFloat = 4,
  kText = 5,
  kVectorExact = 6,
  kRotationExact = 7,
  kVectorMm = 8,
  kRotationQ = 9,
  kTenths = 10,
};

// The exact kinds keep a float's bit pattern in q[], so they share the integer storage of the
// scaled kinds and come back bit for bit.
std::int32_t Bits(float f) { return std::bit_cast<std::int32_t>(f); }
float FromBits(std::int32_t b) { return std::bit_cast<float>(b); }

// round(v * scale) when it fits an int32 (and v is finite).
bool Fix(double v, double scale, std::int32_t& out) {
  const double x = std::nearbyint(v * scale);
  // Checked before the cast, because converting a NaN or an out-of-range double to int32 is
  // undefined. On failure `out` keeps its old value.
  if (!std::isfinite(x) || x > std::numeric_limits<std::int32_t>::max() ||
      x < std::numeric_limits<std::int32_t>::min())
    return false;
  out = static_cast<std::int32_t>(x);
  return true;
}

// Differences and sums wrap, so any two int32 values have a difference that adds back exactly.
std::int32_t Minus(std::int32_t a, std::int32_t b) {
  // Done in unsigned because signed overflow is undefined. 2147483647 minus -1 wraps to
  // -2147483648, and Plus(-1, -2147483648) gives 2147483647 again.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t Plus(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

Code CodeOf(const StateValue& v) {
  switch (v.kind) {
    case StateKind::kNull: return Code::kNull;
    case StateKind::kBool: return v.q[0] ? Code::kTrue : Code::kFalse;
    case StateKind::kInt: return Code::kInt;
    case StateKind::kFloat: return Code::kFloat;
    case StateKind::kText: return Code::kText;
    case StateKind::kVectorExact: return Code::kVectorExact;
    case StateKind::kRotationExact: return Code::kRotationExact;
    case StateKind::kVectorMm: return Code::kVectorMm;
    case StateKind::kRotationQ: return Code::kRotationQ;
    case StateKind::kTenths: return Code::kTenths;
  }
  return Code::kNull;
}

// Components of a kind in q[], and whether they travel as varints (else as 4-byte bits).
int Components(StateKind k) {
  switch (k) {
    case StateKind::kInt:
    case StateKind::kFloat:
    case StateKind::kTenths: return 1;
    case StateKind::kVectorExact:
    case StateKind::kVectorMm: return 3;
    case StateKind::kRotationExact:
    case StateKind::kRotationQ: return 4;
    default: return 0;
  }
}
// Differences are used only for these kinds. The exact kinds are bit patterns, where a small
// change of value need not be a small number, so a delta sends them whole.
bool Varint(StateKind k) {
  return k == StateKind::kInt || k == StateKind::kVectorMm || k == StateKind::kRotationQ || k == StateKind::kTenths;
}

// One payload: the components of `k` (full: the values; delta: differences for varint kinds),
// or a text. `v` may be null (skimming).
bool ReadPayload(Reader& r, StateKind k, StateValue* v, bool delta) {
  if (k == StateKind::kText) {
    std::string scratch;
    // The text is read even when skimming, since the reader has to move past it. A delta carries
    // the whole new text too.
    return r.Text(v ? v->text : scratch);
  }
  const int n = Components(k);
  for (int c = 0; c < n; ++c) {
    std::int32_t x = 0;
    if (Varint(k)) {
      if (!r.VarI32(x)) return false;
    } else {
      std::uint32_t u = 0;
      if (!r.U32(u)) return false;
      x = static_cast<std::int32_t>(u);
    }
    // For a delta, `v` must already hold the base's value, which is updated in place: base 12346
    // and a received 4 give 12350.
    if (v) v->q[static_cast<std::size_t>(c)] = delta && Varint(k) ? Plus(v->q[static_cast<std::size_t>(c)], x) : x;
  }
  return true;
}

// With a null `base` the values go whole. Otherwise `base` must be of the same kind as `v`, or the
// differences mean nothing; Encode sends a full when a kind changes.
void WritePayload(Writer& w, const StateValue& v, const StateValue* base) {
  if (v.kind == StateKind::kText) {
    w.Text(v.text);
    return;
  }
  const int n = Components(v.kind);
  for (int c = 0; c < n; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (Varint(v.kind)) w.VarI32(base ? Minus(v.q[i], base->q[i]) : v.q[i]);
    else w.U32(static_cast<std::uint32_t>(v.q[i]));
  }
}

// Reads a full state's value list, building it (`out`) or only recording its layout.
bool ReadValueList(Reader& r, std::vector<StateValue>* out, StateLayout* layout) {
  if (out) out->clear();
  std::uint32_t count = 0;
  // The cap keeps the indexing of codes[] below in range.
  if (!r.Count(count, static_cast<std::uint32_t>(kMaxValues))) return false;
  if (layout) layout->count = static_cast<std::uint8_t>(count);
  // All codes come before the first payload, two to a byte: five values take three bytes.
  std::array<std::uint8_t, (kMaxValues + 1) / 2> codes{};
  for (std::uint32_t i = 0; i < (count + 1) / 2; ++i)
    if (!r.U8(codes[i])) return false;
  if (out) out->reserve(count);
  StateValue scratch;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t code = (i % 2 == 0) ? (codes[i / 2] & 0x0F) : (codes[i / 2] >> 4);
    StateValue& v = out ? out->emplace_back() : scratch;
    switch (static_cast<Code>(code)) {
      case Code::kNull: v.kind = StateKind::kNull; break;
      case Code::kFalse:
      case Code::kTrue:
        v.kind = StateKind::kBool;
        v.q[0] = code == static_cast<std::uint8_t>(Code::kTrue) ? 1 : 0;
        break;
      case Code::kInt: v.kind = StateKind::kInt; break;
      case Code::kFloat: v.kind = StateKind::kFloat; break;
      case Code::kText: v.kind = StateKind::kText; break;
      case Code::kVectorExact: v.kind = StateKind::kVectorExact; break;
      case Code::kRotationExact: v.kind = StateKind::kRotationExact; break;
      case Code::kVectorMm: v.kind = StateKind::kVectorMm; break;
      case Code::kRotationQ: v.kind = StateKind::kRotationQ; break;
      case Code::kTenths: v.kind = StateKind::kTenths; break;
      default:
        // Drops the entry just added, so `out` ends with the last value that was read whole.
        if (out) out->pop_back();
        return r.Fail(WireError::kBadValueType);
    }
    if (layout) layout->kinds[i] = v.kind;
    if (!ReadPayload(r, v.kind, out ? &v : nullptr, false)) {
      if (out) out->pop_back();
      return false;
    }
  }
  // A padding nibble after an odd count must be zero: it is not a value.
  if (count % 2 == 1 && (codes[count / 2] >> 4) != 0) return r.Fail(WireError::kOutOfRange);
  return true;
}

// Walks a delta's mask and payloads against `count` values of the kinds `kind(i)`; `apply(i)`
// gives the value to update (or null when skimming).
template <class KindOf, class Target>
bool ReadChanges(Reader& r, std::size_t count, KindOf kind, Target target) {
  // The first value has the highest of the `count` bits. With five values, changes to values 0 and
  // 3 set bits 4 and 1, so the mask is 18.
  std::uint64_t mask = 0;
  if (!r.VarU64(mask)) return false;
  // An empty mask is refused because WriteDelta writes nothing when nothing changed. The test of
  // `count` avoids a shift by 64, which is undefined.
  if (mask == 0 || (count < 64 && (mask >> count) != 0)) return r.Fail(WireError::kOutOfRange);
  for (std::size_t i = 0; i < count; ++i) {
    if (((mask >> (count - 1 - i)) & 1) == 0) continue;
    const StateKind k = kind(i);
    StateValue* v = target(i);
    if (k == StateKind::kNull) return r.Fail(WireError::kOutOfRange);  // a null never changes
    if (k == StateKind::kBool) {
      // The mask bit alone says that a bool changed, so it is flipped and has no payload.
      if (v) v->q[0] = v->q[0] ? 0 : 1;
      continue;
    }
    if (!ReadPayload(r, k, v, true)) return false;
  }
  return r.End();
}

}  // namespace

StateValue Quantise(const NetValue& value, bool tenths) {
  StateValue v;
  switch (TypeOf(value)) {
    case NetValueType::kNull: v.kind = StateKind::kNull; break;
    case NetValueType::kBool:
      v.kind = StateKind::kBool;
      v.q[0] = std::get<bool>(value) ? 1 : 0;
      break;
    case NetValueType::kInt:
      v.kind = StateKind::kInt;
      v.q[0] = std::get<std::int32_t>(value);
      break;
    case NetValueType::kFloat: {
      const float f = std::get<float>(value);
      // `tenths` affects floats only: 3.14 becomes 31 and is read as 3.1. A value too large for
      // that, or not finite, keeps its exact bits.
      if (tenths && Fix(f, kTenthsPerUnit, v.q[0])) {
        v.kind = StateKind::kTenths;
      } else {
        v.kind = StateKind::kFloat;
        v.q[0] = Bits(f);
      }
      break;
    }
    case NetValueType::kText:
      v.kind = StateKind::kText;
      v.text = std::get<std::string>(value);
      break;
    case NetValueType::kVector: {
      const NetVector& p = std::get<NetVector>(value);
      if (Fix(p.x, kMmPerUnit, v.q[0]) && Fix(p.y, kMmPerUnit, v.q[1]) && Fix(p.z, kMmPerUnit, v.q[2])) {
        v.kind = StateKind::kVectorMm;
      } else {
        v.kind = StateKind::kVectorExact;
        // Replaces all of q, as a failed test may come after the first components were already
        // scaled.
        v.q = {Bits(p.x), Bits(p.y), Bits(p.z), 0};
      }
      break;
    }
    case NetValueType::kRotation: {
      const NetRotation& r = std::get<NetRotation>(value);
      // Doubles, so that squaring large floats cannot overflow.
      const double x = r.x, y = r.y, z = r.z, w = r.w;
      const double norm = std::sqrt(x * x + y * y + z * z + w * w);
      // Only a rotation near unit length is quantised; anything else travels as it is.
      if (std::isfinite(norm) && norm > 0.5 && norm < 2.0) {
        // The results need no check: after the division no component is beyond 1 in size, so each
        // lands within -2048..2048. A component of 0.7071 becomes 1448.
        Fix(x / norm, kRotationSteps, v.q[0]);
        Fix(y / norm, kRotationSteps, v.q[1]);
        Fix(z / norm, kRotationSteps, v.q[2]);
        Fix(w / norm, kRotationSteps, v.q[3]);
        v.kind = StateKind::kRotationQ;
      } else {
        v.kind = StateKind::kRotationExact;
        v.q = {Bits(r.x), Bits(r.y), Bits(r.z), Bits(r.w)};
      }
      break;
    }
  }
  return v;
}

NetValue Dequantise(const StateValue& v) {
  switch (v.kind) {
    case StateKind::kNull: return std::monostate{};
    case StateKind::kBool: return v.q[0] != 0;
    case StateKind::kInt: return v.q[0];
    case StateKind::kFloat: return FromBits(v.q[0]);
    case StateKind::kText: return v.text;
    case StateKind::kVectorExact: return NetVector{FromBits(v.q[0]), FromBits(v.q[1]), FromBits(v.q[2])};
    case StateKind::kRotationExact:
      return NetRotation{FromBits(v.q[0]), FromBits(v.q[1]), FromBits(v.q[2]), FromBits(v.q[3])};
    case StateKind::kVectorMm:
      return NetVector{static_cast<float>(v.q[0] / kMmPerUnit), static_cast<float>(v.q[1] / kMmPerUnit),
                       static_cast<float>(v.q[2] / kMmPerUnit)};
    case StateKind::kRotationQ: {
      const double x = v.q[0], y = v.q[1], z = v.q[2], w = v.q[3];
      // Scaling back by the actual length undoes the drift of rounding: two components of 1448
      // have length 2047.8 and give 0.7071 each.
      const double norm = std::sqrt(x * x + y * y + z * z + w * w);
      // Quantise cannot produce four zeros, but a received message can, and dividing by zero would
      // give NaNs.
      if (norm == 0) return NetRotation{};
      return NetRotation{static_cast<float>(x / norm), static_cast<float>(y / norm), static_cast<float>(z / norm),
                         static_cast<float>(w / norm)};
    }
    case StateKind::kTenths: return static_cast<float>(v.q[0] / kTenthsPerUnit);
  }
  return std::monostate{};
}

void WriteStateValues(Writer& w, std::span<const StateValue> values) {
  w.VarU32(static_cast<std::uint32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); i += 2) {
    const auto lo = static_cast<std::uint8_t>(CodeOf(values[i]));
    const auto hi = i + 1 < values.size() ? static_cast<std::uint8_t>(CodeOf(values[i + 1])) : std::uint8_t{0};
    // The earlier value takes the low half. An int, a true and a text (codes 3, 2, 5) become the
    // bytes 0x23 and 0x05; the reader insists on the zero in the unused half.
    w.U8(static_cast<std::uint8_t>(lo | (hi << 4)));
  }
  for (const StateValue& v : values) WritePayload(w, v, nullptr);
}

bool ReadStateValues(Reader& r, std::vector<StateValue>& out) { return ReadValueList(r, &out, nullptr); }

bool SkimStateValues(Reader& r, StateLayout& layout) { return ReadValueList(r, nullptr, &layout); }

// Needs a `base` of the same length and kinds as `now`, and at most 64 values, one per mask bit.
// Returns false, with nothing written, when no value differs.
bool WriteDelta(Writer& w, std::span<const StateValue> base, std::span<const StateValue> now) {
  const std::size_t n = now.size();
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!(now[i] == base[i])) mask |= std::uint64_t{1} << (n - 1 - i);
  if (mask == 0) return false;
  w.VarU64(mask);
  for (std::size_t i = 0; i < n; ++i) {
    if (((mask >> (n - 1 - i)) & 1) == 0 || now[i].kind == StateKind::kBool) continue;
    WritePayload(w, now[i], &base[i]);
  }
  return true;
}

bool ReadDelta(Reader& r, std::span<const StateValue> base, std::vector<StateValue>& out) {
  // Starts from a copy of the base, so unchanged values are already right. `base` must not view
  // `out` itself, and after a failure `out` may be partly updated.
  out.assign(base.begin(), base.end());
  return ReadChanges(
      r, base.size(), [&](std::size_t i) { return base[i].kind; }, [&](std::size_t i) { return &out[i]; });
}

// Checks a delta's form from the kinds alone; `layout` must come from the full that the delta was
// built on.
bool SkimDelta(Reader& r, const StateLayout& layout) {
  return ReadChanges(
      r, layout.count, [&](std::size_t i) { return layout.kinds[i]; },
      [](std::size_t) -> StateValue* { return nullptr; });
}

bool ReadStateHeader(Reader& r, StateHeader& header) {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  if (!r.U8(type)) return false;
  if (type != static_cast<std::uint8_t>(MsgType::kStateFull) && type != static_cast<std::uint8_t>(MsgType::kStateDelta))
    return r.Fail(WireError::kUnknownMessage);
  if (!r.VarU32(id) || !r.U8(header.seq)) return false;
  // Zero is refused as an id, and the upper bound keeps the cast below from turning negative.
  if (id == 0 || id > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    return r.Fail(WireError::kOutOfRange);
  header.full = type == static_cast<std::uint8_t>(MsgType::kStateFull);
  header.id = static_cast<NetworkId>(id);
  return true;
}

// Each delta is made against the last full, not the previous delta, so a lost delta does not spoil
// the next one. It repeats that full's seq, which ties it to its base.
StateEncoder::Sent StateEncoder::Encode(NetworkId id, std::span<const NetValue> values,
                                        std::span<const std::uint8_t> tenths, double now, double fullEvery,
                                        Bytes& out) {
  now_.resize(values.size());
  // `tenths` may be shorter than `values`; values past its end are treated as unmarked.
  for (std::size_t i = 0; i < values.size(); ++i) now_[i] = Quantise(values[i], i < tenths.size() && tenths[i] != 0);
  // The small slack lets a call that comes a hair early count as due: with fullEvery 1.0, 0.9995
  // after the last full is enough. The size test also protects the indexing of base_ in the loop
  // below.
  bool full = !hasBase_ || fullWanted_ || now - baseAt_ + 1e-3 >= fullEvery || base_.size() != now_.size();
  for (std::size_t i = 0; !full && i < now_.size(); ++i) full = now_[i].kind != base_[i].kind;
  out.clear();
  Writer w(out);
  if (full) {
    ++seq_;
    w.U8(static_cast<std::uint8_t>(MsgType::kStateFull));
    w.VarU32(static_cast<std::uint32_t>(id));
    w.U8(seq_);
    WriteStateValues(w, now_);
    // The new list becomes the base, and the old one's storage is reused by the next call.
    std::swap(base_, now_);
    hasBase_ = true;
    fullWanted_ = false;
    baseAt_ = now;
    return Sent::kFull;
  }
  w.U8(static_cast<std::uint8_t>(MsgType::kStateDelta));
  w.VarU32(static_cast<std::uint32_t>(id));
  w.U8(seq_);
  if (!WriteDelta(w, base_, now_)) {
    // The header was written before it was known whether anything changed, so it is taken back and
    // the caller gets an empty buffer.
    out.clear();
    return Sent::kNothing;
  }
  return Sent::kDelta;
}

}  // namespace pg::net

#pragma once
// How an object's state stream travels: full states and deltas.
//
// Who holds the baselines. The room server relays each owner's state to up to three room mates,
// and it must stay a relay: it forwards the owner's bytes as they are, so the cost of a state
// is one header check and the sends. That rules out deltas against a base the server
// acknowledged (the server would have to rebuild the state and encode it again for receivers
// who do not share that base) and rules out the server re-basing per receiver (a decode and an
// encode per receiver and per state, and per-receiver state on the server). What is left is
// keyframe-relative deltas: the owner sends a full state at least once a second (numbered by
// an 8-bit sequence), and between full states a delta against the last full state, never
// against a delta. Any receiver that has that full state can apply any of its deltas, whichever
// were lost in between; the server forwards both as they came and keeps the latest full state
// of each object, which a late joiner gets at once and which the server sends again to a
// receiver that asks for it. The price is that a delta grows with what changed since the full
// state (a truck at 100 km/h is up to 28 m from it), not since the previous tick.
//
// A receiver applies a delta only to the full state of the same sequence number that it holds,
// received within kBaseLifetime; anything else is dropped, never applied to the wrong base, and
// the receiver asks for the object's full state. The server holds no per-receiver stream state,
// so a player who comes back is simply a late joiner.
//
// Messages (after the type byte and the object id):
//   full state: seq (u8), count (varint), one 4-bit code per value two to a byte (first value
//     in the low nibble), then the payloads in order;
//   delta: seq (u8) of its full state, the changed mask (varint, up to 64 bits: bit 0 is the
//     last value, bit 1 the one before, so a truck's trailing pose costs one byte), then the
//     payloads of the changed values in value order.
//
// Codes and full-state payloads:
//   0 null, 1 false, 2 true: none            3 int: zigzag varint        4 float: its 4 bytes
//   5 text: varint length, bytes             6 vector, exact: 3 floats   7 rotation, exact: 4 floats
//   8 vector to a millimetre: 3 zigzag varints of millimetres
//   9 rotation to 1/2048 a component: 4 zigzag varints (under 0.06 degrees off)
//   10 float to a tenth: zigzag varint of tenths                    11..15 invalid
// Vectors and rotations always travel quantised (a non-finite or out-of-range one exactly); a
// float travels to a tenth only when written as one (StateStream::WriteTenths); ints, floats,
// texts and bools travel exactly.
// A changed value in a delta: a bool has no payload (it is the other value); an int and the
// quantised kinds carry the zigzag difference to the full state's value (wrapping, per
// component); a float and the exact vector and rotation their bits; a text its length and
// bytes. A null never changes, and a value whose kind differs from the full state's forces a
// full state.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/wire.h"
#include "platform/multiplayer.h"

namespace pg::net {

// What a receiver keeps of a full state at most this long (game seconds); older, it is no base.
inline constexpr double kBaseLifetime = 5.0;

enum class StateKind : std::uint8_t {
  kNull,
  kBool,
  kInt,
  kFloat,
  kText,
  kVectorExact,
  kRotationExact,
  kVectorMm,
  kRotationQ,
  kTenths,
};

// One value as the stream carries it. `q` holds the bool (0 or 1), the int, a float's bits, a
// vector's or rotation's float bits, or the quantised components, by kind.
struct StateValue {
  StateKind kind = StateKind::kNull;
  std::array<std::int32_t, 4> q{};
  std::string text;
  friend bool operator==(const StateValue&, const StateValue&) = default;
};

// The kinds of a full state's values, which a delta's bytes are read against (what the room
// server keeps of each object to check deltas without decoding them).
struct StateLayout {
  std::uint8_t count = 0;
  std::array<StateKind, kMaxValues> kinds{};
};

// The value as the owner wrote it, quantised as it will travel. `tenths`: the owner asked for a
// float to a tenth.
StateValue Quantise(const NetValue& value, bool tenths = false);
// The value a receiver reads.
NetValue Dequantise(const StateValue& value);

// A full state's value list: the count, the codes, the payloads.
void WriteStateValues(Writer& w, std::span<const StateValue> values);
// Reads a full state's value list. On damage `out` holds the values before it and false returns.
bool ReadStateValues(Reader& r, std::vector<StateValue>& out);
// Checks a full state's value list without building it and records its layout.
bool SkimStateValues(Reader& r, StateLayout& layout);

// The changed mask and payloads of `now` against `base` (same kinds, same count). False when
// nothing changed (nothing written).
bool WriteDelta(Writer& w, std::span<const StateValue> base, std::span<const StateValue> now);
// Applies a delta's bytes (mask and payloads, to the end of `r`) to `base`, into `out`.
bool ReadDelta(Reader& r, std::span<const StateValue> base, std::vector<StateValue>& out);
// Checks a delta's bytes against the layout of its full state without building anything.
bool SkimDelta(Reader& r, const StateLayout& layout);

// The first fields of a state message: type, object id, sequence number.
struct StateHeader {
  bool full = false;
  NetworkId id = kNoNetworkId;
  std::uint8_t seq = 0;
};
// Reads the header of a full state or delta; `r` is then at its body.
bool ReadStateHeader(Reader& r, StateHeader& header);

// The owner's side of one object's stream: what to send for each state the object writes.
class StateEncoder {
 public:
  enum class Sent : std::uint8_t { kNothing, kFull, kDelta };

  // Encodes the state `values` (with `tenths` flags, one per value or empty) of object `id` at
  // game time `now` into `out`: a full state when none was sent yet, when `fullEvery` seconds
  // have passed since the last, when one was asked for, or when a value changed its kind;
  // otherwise a delta against the last full state, or nothing when nothing changed since it.
  Sent Encode(NetworkId id, std::span<const NetValue> values, std::span<const std::uint8_t> tenths, double now,
              double fullEvery, Bytes& out);
  // The next state goes out whole (a receiver or the server lacks the base).
  void WantFull() { fullWanted_ = true; }
  double lastFullAt() const { return baseAt_; }
  bool hasBase() const { return hasBase_; }

 private:
  bool hasBase_ = false;
  bool fullWanted_ = false;
  std::uint8_t seq_ = 0;
  double baseAt_ = 0;
  std::vector<StateValue> base_;
  std::vector<StateValue> now_;
};

}  // namespace pg::net

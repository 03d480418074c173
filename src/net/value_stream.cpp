/*
 * Carries an object's state values one by one, in the order they are written or read. A writing
 * stream appends to the caller's vector; a reading stream walks a span with a cursor, and the
 * typed reads go through Next, which checks the type before the cursor moves. The first problem
 * stores a failure text, and because a non-empty text means failed, later reads return false and
 * leave their output untouched. The stream owns no values, so the vector or span must outlive it.
 */
#include "net/value_stream.h"

namespace pg::net {

ValueStream::ValueStream(std::vector<NetValue>& out, std::vector<std::uint8_t>* tenths) : out_(&out), tenths_(tenths) {}

// Leaves out_ null, which is how the other methods know this stream reads. The damage is only
// stored: with 3 intact values, three reads can succeed and the fourth reports it.
ValueStream::ValueStream(std::span<const NetValue> values, WireError damage) : in_(values), damage_(damage) {}

void ValueStream::Write(const NetValue& v) {
  if (!out_) return;
  out_->push_back(v);
  // One flag per value keeps both vectors in step, so a flag's index is its value's index.
  if (tenths_) tenths_->push_back(0);
}

void ValueStream::WriteTenths(float v) {
  if (!out_) return;
  // The value goes in unrounded; only the flag asks for tenths.
  out_->emplace_back(std::in_place_type<float>, v);
  if (tenths_) tenths_->push_back(1);
}

const NetValue* ValueStream::Next(NetValueType want, bool null_ok) {
  if (out_ || Failed()) {
    if (!Failed()) failure_ = "read from a writing stream";
    return nullptr;
  }
  if (next_ < in_.size()) {
    const NetValue& v = in_[next_];
    const NetValueType got = TypeOf(v);
    if (got == want || (null_ok && got == NetValueType::kNull)) {
      ++next_;
      return &v;
    }
    // The cursor stays on the refused value; the text counts from one.
    failure_ = "value " + std::to_string(next_ + 1) + ": expected " + NetValueTypeName(want) + ", got " +
               NetValueTypeName(got);
    return nullptr;
  }
  failure_ = "value " + std::to_string(next_ + 1) +
             (damage_ != WireError::kNone
                  ? std::string(": damaged on the wire (") + WireErrorName(damage_) + ")"
                  : std::string(": expected ") + NetValueTypeName(want) + ", the message has only " +
                        std::to_string(in_.size()) + " values");
  return nullptr;
}

bool ValueStream::ReadBool(bool& out) {
  const NetValue* v = Next(NetValueType::kBool, false);
  if (!v) return false;
  out = std::get<bool>(*v);
  return true;
}

bool ValueStream::ReadInt(std::int32_t& out) {
  const NetValue* v = Next(NetValueType::kInt, false);
  if (!v) return false;
  out = std::get<std::int32_t>(*v);
  return true;
}

bool ValueStream::ReadFloat(float& out) {
  const NetValue* v = Next(NetValueType::kFloat, false);
  if (!v) return false;
  out = std::get<float>(*v);
  return true;
}

bool ValueStream::ReadText(std::optional<std::string>& out) {
  const NetValue* v = Next(NetValueType::kText, true);
  if (!v) return false;
  // A null empties the optional, while an empty text yields an empty string.
  if (const auto* s = std::get_if<std::string>(v)) out = *s;
  else out.reset();
  return true;
}

bool ValueStream::ReadVector(NetVector& out) {
  const NetValue* v = Next(NetValueType::kVector, false);
  if (!v) return false;
  out = std::get<NetVector>(*v);
  return true;
}

bool ValueStream::ReadRotation(NetRotation& out) {
  const NetValue* v = Next(NetValueType::kRotation, false);
  if (!v) return false;
  out = std::get<NetRotation>(*v);
  return true;
}

bool ValueStream::Read(NetValue& out) {
  if (out_ || Failed()) {
    if (!Failed()) failure_ = "read from a writing stream";
    return false;
  }
  if (next_ >= in_.size()) {
    failure_ = "value " + std::to_string(next_ + 1) +
               (damage_ != WireError::kNone ? std::string(": damaged on the wire (") + WireErrorName(damage_) + ")"
                                            : std::string(": past the end of the message"));
    return false;
  }
  out = in_[next_++];
  return true;
}

}  // namespace pg::net

#pragma once
// The state stream handed to an object's observer: a writing stream collects the values of one
// state message; a reading stream hands out the values of a received one, typed, and fails for
// good at the first value of another type (see StateStream in platform/multiplayer.h).
#include <span>
#include <string>
#include <vector>

#include "net/wire.h"
#include "platform/multiplayer.h"

namespace pg::net {

class ValueStream final : public StateStream {
 public:
  // Writing: every value written is appended to `out`; with `tenths`, one flag per value too
  // (1: written with WriteTenths).
  explicit ValueStream(std::vector<NetValue>& out, std::vector<std::uint8_t>* tenths = nullptr);
  // Reading: `damage` is the wire error that ended the message after `values` (kNone when the
  // message was whole).
  ValueStream(std::span<const NetValue> values, WireError damage);

  bool IsWriting() const override { return out_ != nullptr; }

  void WriteBool(bool v) override { Write(NetValue(v)); }
  void WriteInt(std::int32_t v) override { Write(NetValue(v)); }
  void WriteFloat(float v) override { Write(NetValue(v)); }
  void WriteText(std::string_view v) override { Write(NetValue(std::string(v))); }
  void WriteNull() override { Write(NetValue(std::monostate{})); }
  void WriteVector(const NetVector& v) override { Write(NetValue(v)); }
  void WriteRotation(const NetRotation& v) override { Write(NetValue(v)); }
  void Write(const NetValue& v) override;
  void WriteTenths(float v) override;

  bool ReadBool(bool& out) override;
  bool ReadInt(std::int32_t& out) override;
  bool ReadFloat(float& out) override;
  bool ReadText(std::optional<std::string>& out) override;
  bool ReadVector(NetVector& out) override;
  bool ReadRotation(NetRotation& out) override;
  bool Read(NetValue& out) override;

  bool Failed() const override { return !failure_.empty(); }
  std::string Failure() const override { return failure_; }

 private:
  // The next value if it has type `want` (or is null and `null_ok`); otherwise records the failure.
  const NetValue* Next(NetValueType want, bool null_ok);

  std::vector<NetValue>* out_ = nullptr;
  std::vector<std::uint8_t>* tenths_ = nullptr;
  std::span<const NetValue> in_;
  WireError damage_ = WireError::kNone;
  std::size_t next_ = 0;
  std::string failure_;
};

}  // namespace pg::net

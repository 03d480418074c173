#pragma once
// Byte-level encoding shared by the game client and the room server.
//
// Integers are little-endian; counts, lengths and ids are LEB128 varints (at most 5 bytes, no
// value above 2^32-1; a 64-bit bit mask at most 10); signed ints are zigzag varints; floats
// travel as their IEEE-754 bits.
//
// A list of typed values (a state message, instantiation data) is a varint count, then one
// 4-bit type code per value packed two to a byte (first value in the low nibble), then the
// payloads in order. Booleans and null live entirely in their type code. So a truck's state of
// 12 floats, 3 small ints and a nickname costs 1 + 8 + 48 + 3 + (1 + length) bytes, where a
// one-byte-tag-per-value encoding costs 60 + 15 + (3 + length).
//
// The Reader never reads past its span: every read checks the bytes left, every length is
// capped before anything is allocated, and the first failure is kept (later reads fail too), so
// a decoder can read a whole message and check once at the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/multiplayer.h"

namespace pg::net {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class WireError : std::uint8_t {
  kNone,
  kTruncated,        // the message ended inside a field
  kBadVarint,        // more than 5 bytes, or a value over 32 bits
  kOutOfRange,       // a field outside its allowed values
  kTooLong,          // a text or list longer than its cap
  kBadValueType,     // a value's type code is not one we know
  kUnknownMessage,   // the first byte names no message
  kTrailingBytes,    // bytes left after a complete message
  kBadMagic,         // a hello that does not start with our protocol's magic
  kEmpty,            // a message of zero bytes
};

const char* WireErrorName(WireError e);

// Caps that hold for every message, whatever the server's own (smaller) limits are.
inline constexpr std::size_t kMaxTextBytes = 1024;
inline constexpr std::size_t kMaxValues = 64;     // values of one list
inline constexpr std::size_t kMaxPlayers = 64;    // entries of one player list

// The 4-bit type codes of a value list. Codes 8..15 are invalid.
enum class ValueCode : std::uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kFloat = 4,
  kText = 5,
  kVector = 6,
  kRotation = 7,
};

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string CutUtf8(std::string_view text, std::size_t max);

// A text from the other side (nickname, room name, a refusal's message) in double quotes, fit
// for one log line: control characters (C0 and C1), quotes and backslashes are escaped, so no
// text can forge or break a line of the log it is written to, and so is every byte that is not
// part of a well-formed UTF-8 character (as \xNN), so the log stays valid UTF-8.
std::string QuotedForLog(std::string_view text);

class Writer {
 public:
  Writer() = default;
  explicit Writer(Bytes& out) : out_(&out) {}

  void U8(std::uint8_t v) { buf().push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void VarU32(std::uint32_t v);
  void VarU64(std::uint64_t v);
  void VarI32(std::int32_t v);  // zigzag
  void F32(float v);
  void Text(std::string_view v);  // varint length + bytes; the caller keeps it within kMaxTextBytes
  void Vector(const NetVector& v);
  void Rotation(const NetRotation& v);
  void Values(std::span<const NetValue> values);

  Bytes& bytes() { return buf(); }
  Bytes Take() { return std::move(buf()); }

 private:
  Bytes& buf() { return out_ ? *out_ : own_; }
  Bytes own_;
  Bytes* out_ = nullptr;
};

class Reader {
 public:
  explicit Reader(ByteView bytes) : bytes_(bytes) {}

  bool U8(std::uint8_t& v);
  bool U16(std::uint16_t& v);
  bool U32(std::uint32_t& v);
  bool VarU32(std::uint32_t& v);
  bool VarU64(std::uint64_t& v);  // at most 10 bytes
  bool VarI32(std::int32_t& v);
  bool F32(float& v);
  bool Text(std::string& v, std::size_t max_bytes = kMaxTextBytes);
  bool Vector(NetVector& v);
  bool Rotation(NetRotation& v);
  // A varint that must be at most `max`.
  bool Count(std::uint32_t& v, std::uint32_t max);
  // A varint length, at most `max`, and that many bytes.
  bool Blob(Bytes& v, std::size_t max);

  // Reads a value list. On a failure `out` holds the values before the failing one (so a state
  // message can be read up to a bad value), *failed_at (if given) its index, and false returns.
  bool Values(std::vector<NetValue>& out, std::size_t max_count = kMaxValues, std::size_t* failed_at = nullptr);

  // Marks the reader failed (first failure wins); returns false for convenience.
  bool Fail(WireError e);

  bool ok() const { return error_ == WireError::kNone; }
  WireError error() const { return error_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  std::size_t position() const { return pos_; }
  // Fails with kTrailingBytes unless everything was read.
  bool End();

 private:
  bool Take(std::size_t n, const std::uint8_t*& p);
  ByteView bytes_;
  std::size_t pos_ = 0;
  WireError error_ = WireError::kNone;
};

}  // namespace pg::net

/*
 * Turns basic fields and lists of typed values into bytes and back. The Writer appends to its own
 * buffer or to one the caller supplied, and checks no caps; the Reader enforces them while
 * decoding the same layouts. Its reads all end in Take, which alone checks the bytes left and
 * moves the position, and errors go through Fail, which keeps the first. Two text helpers cut and
 * quote UTF-8. A change to a Writer method needs the matching change in the Reader.
 */
#include "net/wire.h"

#include <bit>
#include <cstring>

namespace pg::net {

const char* WireErrorName(WireError e) {
  switch (e) {
    case WireError::kNone: return "none";
    case WireError::kTruncated: return "truncated";
    case WireError::kBadVarint: return "bad varint";
    case WireError::kOutOfRange: return "field out of range";
    case WireError::kTooLong: return "text or list too long";
    case WireError::kBadValueType: return "unknown value type";
    case WireError::kUnknownMessage: return "unknown message type";
    case WireError::kTrailingBytes: return "trailing bytes";
    case WireError::kBadMagic: return "not this game's protocol";
    case WireError::kEmpty: return "empty message";
  }
  return "?";
}

std::string CutUtf8(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  // s[n] is the first byte to be dropped, and exists because the text is longer than max. If it is
  // a continuation byte the cut falls inside a character, so n steps back to the lead byte, which
  // is dropped too. With bytes 61 C3 A9 and max 2, s[2] is A9, n becomes 1 and "a" remains.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

namespace {

// The length of the well-formed UTF-8 character at the start of `s` (2 to 4 bytes), or 0 when the
// bytes there are none: a stray continuation byte, a cut sequence, an overlong form, a surrogate,
// or a code point past U+10FFFF.
std::size_t Utf8CharLength(std::string_view s) {
  // Past the end this gives 0, which lies outside every continuation range, so a cut sequence
  // fails the checks below without a length test.
  const auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned c = b(0);
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  // C0 and C1 could only begin overlong forms, and F5 upwards lies past U+10FFFF. The narrowed
  // second-byte ranges do the rest: after E0 and F0 they shut out overlong forms, after ED
  // surrogates, after F4 code points too high. ED A0 80 (U+D800) fails because A0 is above 9F.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string QuotedForLog(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  auto escape = [&](std::string& out, unsigned char c) {
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') out += '\\', out += text[i];
      else if (c < 0x20 || c == 0x7F) escape(out, c);
      else out += text[i];
      ++i;
      continue;
    }
    const std::size_t n = Utf8CharLength(text.substr(i));
    // Only one byte is consumed here, so a quote or newline right after a broken lead byte is
    // still examined and escaped by itself.
    if (n == 0) {
      escape(out, c);  // a byte that is no UTF-8: the line stays valid UTF-8
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      escape(out, c), escape(out, static_cast<unsigned char>(text[i + 1]));  // C1 controls (U+0080 to U+009F)
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

// ---- Writer ---------------------------------------------------------------------------------

void Writer::U16(std::uint16_t v) {
  U8(static_cast<std::uint8_t>(v));
  U8(static_cast<std::uint8_t>(v >> 8));
}

void Writer::U32(std::uint32_t v) {
  // Shifts fix the byte order whatever the machine's own: 0x01020304 goes out as 04 03 02 01.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  Bytes& out = buf();
  out.insert(out.end(), b, b + 4);
}

// Seven bits a byte, lowest group first; a set top bit says more follow. 300 becomes AC 02: its
// low seven bits 2C with the top bit set, then 300 >> 7 = 2.
void Writer::VarU32(std::uint32_t v) {
  std::uint8_t b[5];
  std::size_t n = 0;
  while (v >= 0x80) {
    b[n++] = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  b[n++] = static_cast<std::uint8_t>(v);
  Bytes& out = buf();
  out.insert(out.end(), b, b + n);
}

void Writer::VarU64(std::uint64_t v) {
  // Nine groups of seven cover 63 bits, so the last bit needs a tenth byte.
  std::uint8_t b[10];
  std::size_t n = 0;
  while (v >= 0x80) {
    b[n++] = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  b[n++] = static_cast<std::uint8_t>(v);
  Bytes& out = buf();
  out.insert(out.end(), b, b + n);
}

void Writer::VarI32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  // Moves the sign to the lowest bit so small negatives stay short: 0, -1, 1, -2 become 0, 1, 2,
  // 3. The shift is done unsigned, so the lowest int cannot overflow; it becomes 0xFFFFFFFF.
  VarU32((u << 1) ^ (v < 0 ? 0xFFFFFFFFu : 0u));
}

void Writer::F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }

void Writer::Text(std::string_view v) {
  VarU32(static_cast<std::uint32_t>(v.size()));
  Bytes& b = buf();
  b.insert(b.end(), v.begin(), v.end());
}

void Writer::Vector(const NetVector& v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
}

void Writer::Rotation(const NetRotation& v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
  F32(v.w);
}

namespace {
// The wire has two codes for a bool where NetValueType has one, so the type cannot simply be cast
// to a code.
ValueCode CodeOf(const NetValue& v) {
  switch (TypeOf(v)) {
    case NetValueType::kNull: return ValueCode::kNull;
    case NetValueType::kBool: return std::get<bool>(v) ? ValueCode::kTrue : ValueCode::kFalse;
    case NetValueType::kInt: return ValueCode::kInt;
    case NetValueType::kFloat: return ValueCode::kFloat;
    case NetValueType::kText: return ValueCode::kText;
    case NetValueType::kVector: return ValueCode::kVector;
    case NetValueType::kRotation: return ValueCode::kRotation;
  }
  return ValueCode::kNull;
}
}  // namespace

void Writer::Values(std::span<const NetValue> values) {
  VarU32(static_cast<std::uint32_t>(values.size()));
  // All codes precede all payloads. The list true, 5, 1.0f becomes 03 (count), 32 04 (codes 2, 3,
  // 4), 0A (zigzag of 5), 00 00 80 3F.
  for (std::size_t i = 0; i < values.size(); i += 2) {
    auto lo = static_cast<std::uint8_t>(CodeOf(values[i]));
    // After an odd count the spare high nibble must be zero, or Reader::Values rejects the list.
    auto hi = i + 1 < values.size() ? static_cast<std::uint8_t>(CodeOf(values[i + 1])) : std::uint8_t{0};
    U8(static_cast<std::uint8_t>(lo | (hi << 4)));
  }
  for (const NetValue& v : values) {
    switch (TypeOf(v)) {
      case NetValueType::kNull:
      case NetValueType::kBool: break;
      case NetValueType::kInt: VarI32(std::get<std::int32_t>(v)); break;
      case NetValueType::kFloat: F32(std::get<float>(v)); break;
      case NetValueType::kText: Text(std::get<std::string>(v)); break;
      case NetValueType::kVector: Vector(std::get<NetVector>(v)); break;
      case NetValueType::kRotation: Rotation(std::get<NetRotation>(v)); break;
    }
  }
}

// ---- Reader ---------------------------------------------------------------------------------

bool Reader::Fail(WireError e) {
  // Later failures are often just consequences, so the first error stays as the cause.
  if (error_ == WireError::kNone) error_ = e;
  return false;
}

// On success p points into the caller's bytes, not a copy, and is valid only while they are. On
// failure neither p nor the position changes.
bool Reader::Take(std::size_t n, const std::uint8_t*& p) {
  if (!ok()) return false;
  // Comparing with the bytes left, rather than adding n to the position, cannot overflow for a
  // huge n.
  if (remaining() < n) return Fail(WireError::kTruncated);
  p = bytes_.data() + pos_;
  pos_ += n;
  return true;
}

bool Reader::U8(std::uint8_t& v) {
  const std::uint8_t* p = nullptr;
  if (!Take(1, p)) return false;
  v = p[0];
  return true;
}

bool Reader::U16(std::uint16_t& v) {
  const std::uint8_t* p = nullptr;
  if (!Take(2, p)) return false;
  v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool Reader::U32(std::uint32_t& v) {
  const std::uint8_t* p = nullptr;
  if (!Take(4, p)) return false;
  // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
  // would reach the sign bit.
  v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return true;
}

bool Reader::VarU32(std::uint32_t& v) {
  std::uint32_t result = 0;
  // Four bytes bring 28 bits, leaving 4 for the fifth. The mask on that byte also covers its
  // continuation bit, so a sixth byte is never read. v is set only once the number is complete.
  for (int i = 0; i < 5; ++i) {
    std::uint8_t b = 0;
    if (!U8(b)) return false;
    // The fifth byte may carry only the top 4 bits of a 32-bit value.
    if (i == 4 && (b & 0xF0) != 0) return Fail(WireError::kBadVarint);
    result |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      v = result;
      return true;
    }
  }
  return Fail(WireError::kBadVarint);
}

bool Reader::VarU64(std::uint64_t& v) {
  std::uint64_t result = 0;
  for (int i = 0; i < 10; ++i) {
    std::uint8_t b = 0;
    if (!U8(b)) return false;
    // The tenth byte may carry only the top bit of a 64-bit value.
    if (i == 9 && (b & 0xFE) != 0) return Fail(WireError::kBadVarint);
    result |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      v = result;
      return true;
    }
  }
  return Fail(WireError::kBadVarint);
}

bool Reader::VarI32(std::int32_t& v) {
  std::uint32_t u = 0;
  if (!VarU32(u)) return false;
  // Undoes the zigzag: ~(u & 1) + 1 is 0 for an even u and all ones for an odd one. For u = 3, 1 ^
  // 0xFFFFFFFF gives -2.
  v = static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
  return true;
}

bool Reader::F32(float& v) {
  std::uint32_t u = 0;
  if (!U32(u)) return false;
  v = std::bit_cast<float>(u);
  return true;
}

bool Reader::Count(std::uint32_t& v, std::uint32_t max) {
  if (!VarU32(v)) return false;
  // v already holds the excessive number here, so callers must test the result before using it.
  if (v > max) return Fail(WireError::kTooLong);
  return true;
}

bool Reader::Text(std::string& v, std::size_t max_bytes) {
  std::uint32_t n = 0;
  if (!Count(n, static_cast<std::uint32_t>(max_bytes))) return false;
  const std::uint8_t* p = nullptr;
  // The cap and this check both come before the copy, so a false length cannot cause a large
  // allocation. The bytes are not checked to be UTF-8.
  if (!Take(n, p)) return false;
  v.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

bool Reader::Blob(Bytes& v, std::size_t max) {
  std::uint32_t n = 0;
  if (!Count(n, static_cast<std::uint32_t>(max))) return false;
  const std::uint8_t* p = nullptr;
  if (!Take(n, p)) return false;
  v.assign(p, p + n);
  return true;
}

bool Reader::Vector(NetVector& v) { return F32(v.x) && F32(v.y) && F32(v.z); }

bool Reader::Rotation(NetRotation& v) { return F32(v.x) && F32(v.y) && F32(v.z) && F32(v.w); }

bool Reader::Values(std::vector<NetValue>& out, std::size_t max_count, std::size_t* failed_at) {
  out.clear();
  if (failed_at) *failed_at = 0;
  std::uint32_t count = 0;
  if (!Count(count, static_cast<std::uint32_t>(max_count))) return false;
  // Rounds up: 3 values take 2 code bytes.
  const std::size_t code_bytes = (count + 1) / 2;
  const std::uint8_t* codes = nullptr;
  // codes stays usable while the payloads are read, since it points into the input and later reads
  // only move the position.
  if (!Take(code_bytes, codes)) return false;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Set before each value, so any early return below leaves the right index. A failure in the
    // count or the codes leaves 0 and an empty list.
    if (failed_at) *failed_at = i;
    const std::uint8_t code = (i % 2 == 0) ? (codes[i / 2] & 0x0F) : (codes[i / 2] >> 4);
    switch (static_cast<ValueCode>(code)) {
      case ValueCode::kNull: out.emplace_back(std::monostate{}); break;
      case ValueCode::kFalse: out.emplace_back(false); break;
      case ValueCode::kTrue: out.emplace_back(true); break;
      case ValueCode::kInt: {
        std::int32_t v = 0;
        if (!VarI32(v)) return false;
        out.emplace_back(v);
        break;
      }
      case ValueCode::kFloat: {
        float v = 0;
        if (!F32(v)) return false;
        out.emplace_back(v);
        break;
      }
      case ValueCode::kText: {
        std::string v;
        if (!Text(v)) return false;
        out.emplace_back(std::move(v));
        break;
      }
      case ValueCode::kVector: {
        NetVector v;
        if (!Vector(v)) return false;
        out.emplace_back(v);
        break;
      }
      case ValueCode::kRotation: {
        NetRotation v;
        if (!Rotation(v)) return false;
        out.emplace_back(v);
        break;
      }
      default: return Fail(WireError::kBadValueType);
    }
  }
  // A padding nibble after an odd count must be zero: it is not a value.
  if (count % 2 == 1 && (codes[count / 2] >> 4) != 0) {
    // Every value was read by now, so the index is one past the last and out holds the whole list.
    if (failed_at) *failed_at = count;
    return Fail(WireError::kOutOfRange);
  }
  if (failed_at) *failed_at = count;
  return true;
}

bool Reader::End() {
  // An earlier failure keeps its own error instead of being reported as trailing bytes.
  if (!ok()) return false;
  if (remaining() != 0) return Fail(WireError::kTrailingBytes);
  return true;
}

}  // namespace pg::net

/*
 * Holds a fixed table of the profile's settings keys, each with a type, a use and an inclusive
 * range, and checks values against it. The table is built and sorted by name on the first call
 * that needs it, and lookups then search it by halving, so they rely on that order. A caller finds
 * the key first and passes it with the value to the check, which answers with an empty string for
 * an accepted value or with the reason for refusing it. Text is measured in characters rather than
 * bytes, after its UTF-8 has been decoded strictly.
 */
#include "content/profile_keys.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "content/interface.h"
#include "platform/log.h"

namespace pg {

namespace {

using Type = ProfileKey::Type;
using Use = ProfileKey::Use;

// Float steps add up in single precision: a value can sit a hair past the bound it reached.
constexpr double kSlack = 1e-4;

// Heights and rim sizes are checked only before a step, so a value can end one step past either
// end of its range (core/stock_look.h).
constexpr double kLowestHeight = kSuspensionMin - kSlack, kHighestHeight = kSuspensionMax + kSlack;
constexpr double kSmallestRim = kRimSizeMin - kSlack, kBiggestRim = kRimSizeMax + kSlack;

// Both bounds are inclusive and kept as doubles, which hold a 32-bit int exactly, so one struct
// serves ints, floats and text lengths alike.
ProfileKey Int(std::string_view name, int min, int max, Use use = Use::kChoice) {
  return {name, Type::kInt, use, static_cast<double>(min), static_cast<double>(max)};
}
ProfileKey Float(std::string_view name, double min, double max, Use use = Use::kChoice) {
  return {name, Type::kFloat, use, min, max};
}
// No slack here, unlike heights and rims: a channel a hair above 1 is refused.
ProfileKey Colour(std::string_view name) { return Float(name, 0.0, 1.0); }
ProfileKey Unlock(std::string_view name) { return Int(name, 0, 1, Use::kUnlock); }

std::vector<ProfileKey> MakeTable() {
  std::vector<ProfileKey> keys = {
      Int("CURRENTCAR", 0, 2),  // written by nothing in the game; an index into the three trucks
      Float("SUSPSAVEIRO", kLowestHeight, kHighestHeight),
      Float("SUSPAMAROK", kLowestHeight, kHighestHeight),
      Float("SUSPHILUX", kLowestHeight, kHighestHeight),
      Int("RODAMODELSAVEIRO", 0, 5),
      Int("RODAMODELAMAROK", 0, 5),
      Int("RODAMODELHILUX", 0, 5),
      Float("AROSAVEIRO", kSmallestRim, kBiggestRim),
      Float("AROAMAROK", kSmallestRim, kBiggestRim),
      Float("AROHILUX", kSmallestRim, kBiggestRim),
      Int("SOMSAVEIRO", 0, kSoundOptions - 1),
      Int("SOMAMAROK", 0, kSoundOptions - 1),
      Int("SOMHILUX", 0, kSoundOptions - 1),
      Int("ADESIVOSAVEIRO", 0, kDecalDesigns - 1),
      Int("ADESIVOAMAROK", 0, kDecalDesigns - 1),
      Int("ADESIVOHILUX", 0, kDecalDesigns - 1),
      Int("MOTORSAVEIRO", 0, 1),
      Int("MOTORAMAROK", 0, 1),
      Int("MOTORHILUX", 0, 1),
      Int("TURBOSAVEIRO", 0, 1),
      Int("TURBOAMAROK", 0, 1),
      Int("TURBOHILUX", 0, 1),
      Int("NOSSAVEIRO", 0, 1),
      Int("NOSAMAROK", 0, 1),
      Int("NOSHILUX", 0, 1),
      Colour("SAVEIRO_BODY_R"),   Colour("SAVEIRO_BODY_G"),   Colour("SAVEIRO_BODY_B"),
      Colour("AMAROK_BODY_R"),    Colour("AMAROK_BODY_G"),    Colour("AMAROK_BODY_B"),
      Colour("HILUX_BODY_R"),     Colour("HILUX_BODY_G"),     Colour("HILUX_BODY_B"),
      Colour("SAVEIRO_RODAS_R"),  Colour("SAVEIRO_RODAS_G"),  Colour("SAVEIRO_RODAS_B"),
      Colour("AMAROK_RODAS_R"),   Colour("AMAROK_RODAS_G"),   Colour("AMAROK_RODAS_B"),
      Colour("HILUX_RODAS_R"),    Colour("HILUX_RODAS_G"),    Colour("HILUX_RODAS_B"),
      Colour("SAVEIRO_VIDROS_R"), Colour("SAVEIRO_VIDROS_G"), Colour("SAVEIRO_VIDROS_B"), Colour("SAVEIRO_VIDROS_A"),
      Colour("AMAROK_VIDROS_R"),  Colour("AMAROK_VIDROS_G"),  Colour("AMAROK_VIDROS_B"),  Colour("AMAROK_VIDROS_A"),
      Colour("HILUX_VIDROS_R"),   Colour("HILUX_VIDROS_G"),   Colour("HILUX_VIDROS_B"),   Colour("HILUX_VIDROS_A"),
      {"MYNAME", Type::kText, Use::kChoice, 1, kNameLength},  // the name field refuses the empty name
      Unlock("unlock00"), Unlock("unlock01"), Unlock("unlock02"), Unlock("unlock03"), Unlock("unlock04"),
      Unlock("unlock05"), Unlock("unlock06"), Unlock("unlock07"), Unlock("unlock08"),
  };
  // FindProfileKey's binary search needs this order. It is by character code, so the lower-case
  // unlock keys come after all the upper-case ones, wherever they stand in the list above.
  std::sort(keys.begin(), keys.end(), [](const ProfileKey& a, const ProfileKey& b) { return a.name < b.name; });
  return keys;
}

// The number of characters of well-formed UTF-8 without control characters, or nothing.
std::optional<size_t> PrintableCharacters(std::string_view text) {
  // Each pass of the loop decodes one character: count goes up by one while i moves on by the
  // character's length in bytes. Empty text gives 0, not nothing.
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length. A stray continuation byte (0x80 to 0xbf) or a lead
    // of 0xf8 and above gets 0 and is refused.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    // Must come before the continuation bytes are read, or a sequence cut off at the end would
    // read past the text.
    if (length == 0 || i + length > text.size()) return std::nullopt;
    if (length == 1 && (lead < 0x20 || lead == 0x7f)) return std::nullopt;
    // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. The bytes
    // c3 a9 give 3, then (3 << 6) | 0x29 = 0xe9, one character.
    char32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3f);
    }
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses codes written longer than needed (c0 80 decodes to 0, below the 0x80 that two bytes
    // must reach), codes past the end of Unicode, and surrogate halves.
    if (code < kShortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
    if (code >= 0x80 && code < 0xa0) return std::nullopt;  // C1 controls
    i += length;
  }
  return count;
}

}  // namespace

// The table never changes once built, so references to it and pointers into it stay good until the
// program's statics are destroyed.
const std::vector<ProfileKey>& ProfileKeys() {
  static const std::vector<ProfileKey> keys = MakeTable();
  return keys;
}

const ProfileKey* FindProfileKey(std::string_view name) {
  const auto& keys = ProfileKeys();
  // lower_bound stops at the first name not less than the one sought, which may be a different key
  // or the end; hence both tests before the pointer is handed out.
  auto it = std::lower_bound(keys.begin(), keys.end(), name, [](const ProfileKey& k, std::string_view n) { return k.name < n; });
  return it != keys.end() && it->name == name ? &*it : nullptr;
}

const char* TypeName(ProfileKey::Type type) {
  switch (type) {
    case Type::kInt: return "int";
    case Type::kFloat: return "float";
    case Type::kText: return "text";
  }
  return "?";
}

// The value must hold exactly the key's type, with no conversion: an int under a float key is
// refused even when its number is in range.
std::string CheckProfileValue(const ProfileKey& key, const Settings::Value& value) {
  const std::string range = " (the game writes " + Str(key.min) + " to " + Str(key.max) + ")";
  switch (key.type) {
    case Type::kInt: {
      const int* v = std::get_if<int>(&value);
      if (v == nullptr) return "not an int";
      if (*v < key.min || *v > key.max) return Str(*v) + " is out of range" + range;
      return {};
    }
    case Type::kFloat: {
      const float* v = std::get_if<float>(&value);
      if (v == nullptr) return "not a float";
      // NaN compares false with both bounds, so the range test alone would let it through.
      if (!std::isfinite(*v)) return "not a finite number";
      if (*v < key.min || *v > key.max) return Str(*v) + " is out of range" + range;
      return {};
    }
    case Type::kText: {
      const std::string* v = std::get_if<std::string>(&value);
      if (v == nullptr) return "not a text";
      const auto characters = PrintableCharacters(*v);
      if (!characters) return "not printable UTF-8 text";
      // For text, min and max bound the character count. With a min of 1, empty text decodes well
      // but is refused here.
      if (*characters < key.min || *characters > key.max) {
        return std::to_string(*characters) + " characters long (the game writes " + Str(key.min) + " to " +
               Str(key.max) + ")";
      }
      return {};
    }
  }
  return "of an unknown type";
}

}  // namespace pg

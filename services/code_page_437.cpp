/*
 * Translates between the one-byte codes of the PC character set and Unicode, using two glyph
 * tables and one separate glyph for code 127. For drawing, a code becomes a code point and then
 * UTF-8 bytes, and the string functions build on EncodeUtf8. For typing, a code point is searched
 * for in the same tables and becomes a key. DecodeUtf8 stands apart: it takes one character off
 * the front of some bytes and tells a broken sequence from one that is only cut short. Nothing
 * here keeps state between calls.
 */
#include "services/code_page_437.h"

#include <array>

namespace qbconv {

namespace {

// Glyphs of codes 1 to 31; code 0 is drawn as a blank.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

constexpr char32_t kHouse = U'\u2302';  // code 127

// Glyphs of codes 128 to 255.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  if (code < kLowGlyphs.size()) return kLowGlyphs[code];
  if (code == 127) return kHouse;
  if (code >= 128) return kHighGlyphs[code - 128];
  // Only codes 32 to 126 get here, where the code and the code point are the same number.
  return code;
}

// Surrogates and values beyond U+10FFFF are not checked for, so the caller has to keep them out.
size_t EncodeUtf8(char32_t code_point, char (&out)[kMaxUtf8Length]) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  // U+2302 takes this branch and gives E2 8C 82; no glyph of the tables needs the four-byte form.
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

namespace {

// The length of the UTF-8 sequence that `lead` begins, 0 when it begins none.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII; 80 to BF are
  // continuation bytes and begin nothing.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The bounds of the second byte after `lead` that rule out overlong forms and surrogates.
bool SecondByteAllowed(unsigned char lead, unsigned char second) {
  if (lead == 0xE0) return second >= 0xA0;
  // ED A0 would begin U+D800, the first surrogate.
  if (lead == 0xED) return second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90;
  // F4 90 would already be U+110000, past the last code point.
  if (lead == 0xF4) return second <= 0x8F;
  return true;
}

}  // namespace

Utf8Start DecodeUtf8(std::string_view bytes) {
  // Empty input counts as cut short, not as broken.
  if (bytes.empty()) return {.unfinished = true};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const size_t expected = Utf8Length(lead);
  if (expected == 0) return {};
  // The shift leaves just the payload bits of the lead byte: for a length of 3 the mask is 0F, so
  // E2 gives 2.
  char32_t code_point = expected == 1 ? lead : lead & (0x7F >> expected);
  for (size_t i = 1; i < expected; ++i) {
    // The end is tested byte by byte, so E2 8C alone is unfinished, while E2 41 is refused at once
    // although its third byte has not been seen.
    if (i >= bytes.size()) return {.unfinished = true};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) != 0x80 || (i == 1 && !SecondByteAllowed(lead, byte))) return {};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {.code_point = code_point, .length = expected};
}

void AppendUtf8(std::string& out, char32_t code_point) {
  char bytes[kMaxUtf8Length];
  // The array is filled while the arguments are evaluated, before append reads it.
  out.append(bytes, EncodeUtf8(code_point, bytes));
}

void AppendCp437AsUtf8(std::string& out, uint8_t code) {
  AppendUtf8(out, Cp437ToUnicode(code));
}

std::string Cp437ToUtf8(std::string_view codes) {
  std::string out;
  // A lower bound: a code gives at least one byte, but a box-drawing glyph gives three and makes
  // the string grow.
  out.reserve(codes.size());
  for (char code : codes) AppendCp437AsUtf8(out, static_cast<uint8_t>(code));
  return out;
}

std::optional<uint8_t> UnicodeToCp437(char32_t code_point) {
  // Control characters keep their own numbers here, so a typed 13 and the glyph U+266A both end as
  // code 13.
  if (code_point < 0x80) return static_cast<uint8_t>(code_point);
  if (code_point == kHouse) return 127;
  // Entry 0 is skipped because it is just the blank drawn for code 0; a typed space has already
  // returned as 32.
  for (size_t code = 1; code < kLowGlyphs.size(); ++code) {
    if (kLowGlyphs[code] == code_point) return static_cast<uint8_t>(code);
  }
  for (size_t index = 0; index < kHighGlyphs.size(); ++index) {
    // The index is counted from code 128: U+00E9 stands at index 2 and gives 130.
    if (kHighGlyphs[index] == code_point) return static_cast<uint8_t>(128 + index);
  }
  return std::nullopt;
}

Key KeyOfTypedCharacter(char32_t code_point) {
  const std::optional<uint8_t> code = UnicodeToCp437(code_point);
  // A character outside the set still yields a key, which Console::ReadInputLine stores as
  // character 0.
  return code ? Key::OfCode(*code) : Key::NoCode();
}

}  // namespace qbconv

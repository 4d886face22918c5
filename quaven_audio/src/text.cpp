/*
 * Converts bytes of unknown encoding to UTF-8, and cuts, escapes and splits strings and paths.
 * sequenceLength() alone decides what counts as valid UTF-8: isValidUtf8() walks a text with it,
 * toUtf8() uses that verdict to choose between copying and decoding, and copyName() finds with it
 * where a text may be cut.
 */
#include "text.h"

#include <algorithm>
#include <cctype>

namespace qa {

namespace {

// Windows-1252 0x80..0x9F; undefined slots map to the Latin-1 control range's glyph-less
// replacement so nothing is lost silently.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Three bytes are the longest form needed, as toUtf8() passes only table entries and single bytes:
// 0x20AC becomes E2 82 AC.
void appendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t sequenceLength(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  size_t len;
  char32_t min;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    min = 0x80;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    min = 0x800;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    min = 0x10000;
    cp = b0 & 0x07;
  } else
    return 0;
  // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, below 0x80. UTF-16 surrogates are invalid in
  // UTF-8 too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toUtf8(std::string_view bytes) {
  // Cut before validation, so that leftover bytes after the NUL can't change how the text is read.
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  // One verdict for the whole text: a single bad byte makes every high byte Windows-1252, so C3 A9
  // FF gives three characters, not an accented e and a stray byte.
  const bool valid = isValidUtf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (valid && b >= 0x80) {
      // n is never 0 here, because the whole text was found valid; the loop relies on that to
      // advance.
      const size_t n = sequenceLength(bytes, i);
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    ++i;
    if (b < 0x20)
      out.push_back(b == '\t' || b == '\n' ? static_cast<char>(b) : ' ');
    else if (b == 0x7F)
      out.push_back(' ');
    else if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else if (b < 0xA0)
      appendCodePoint(out, kCp1252High[b - 0x80]);
    else
      appendCodePoint(out, b);
  }
  return out;
}

int copyName(std::string_view utf8, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  size_t limit = static_cast<size_t>(capacity) - 1;
  size_t end = 0;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = sequenceLength(utf8, i);
    if (n == 0) break;  // callers pass valid UTF-8; stop rather than emit a broken tail
    // With capacity 4 the limit is 3: a one-byte and a two-byte character fit, and a following
    // three-byte one is dropped whole.
    if (i + n > limit) break;
    i += n;
    end = i;
  }
  std::copy_n(utf8.data(), end, out);
  out[end] = '\0';
  return static_cast<int>(end);
}

std::string jsonEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[(c >> 4) & 0xF]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

EnginePath parseEnginePath(std::string_view path) {
  constexpr std::string_view marker = "?subsong=";
  const size_t at = path.rfind(marker);
  if (at != std::string_view::npos) {
    const std::string_view digits = path.substr(at + marker.size());
    // Nine digits at most keep std::stoi within int; a longer number leaves the whole path as the
    // file.
    bool ok = !digits.empty() && digits.size() <= 9;
    for (char c : digits) ok = ok && c >= '0' && c <= '9';
    if (ok) return {std::string(path.substr(0, at)), std::stoi(std::string(digits))};
  }
  return {std::string(path), -1};
}

std::string lowerExtension(std::string_view path) {
  // The directory is removed first, so a dot in it isn't taken for the extension's: "a.b/song"
  // gives an empty string.
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string upperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A path ending in '/' gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace qa

#include "platform/text_encoding.h"


namespace skylarcs {

namespace {

// Decodes the UTF-8 character at `pos`, advancing it; -1 where the bytes there
// are not one (the caller then reads the text as Latin-1).
long DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  long value = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (pos + length > text.size()) return -1;
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(pos + k);
    if ((c & 0xC0) != 0x80) return -1;
    value = (value << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
  if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return -1;
  pos += length;
  return value;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (DecodeUtf8(text, pos) < 0) return false;
  return true;
}

// The characters of a name one by one, as SameNameIgnoringCase reads it.
class NameReader {
 public:
  explicit NameReader(std::string_view text) : text_(text), utf8_(ValidUtf8(text)) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  long Next() {
    if (utf8_) return DecodeUtf8(text_, pos_);
    return static_cast<unsigned char>(text_[pos_++]);
  }

 private:
  std::string_view text_;
  bool utf8_;
  std::size_t pos_ = 0;
};

// Upper case as the station table folds Latin-1: a to z, and the accented
// letters but the division sign (and sharp s and y with diaeresis, which
// have no upper case there).
long FoldCase(long c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}

}  // namespace

void AppendUtf8(std::string& out, long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char ch : latin1) AppendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const long c = DecodeUtf8(utf8, pos);
    if (c < 0 || c > 0xFF) return std::nullopt;
    out += static_cast<char>(static_cast<unsigned char>(c));
  }
  return out;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  NameReader x(a), y(b);
  while (!x.AtEnd() && !y.AtEnd())
    if (FoldCase(x.Next()) != FoldCase(y.Next())) return false;
  return x.AtEnd() && y.AtEnd();
}

}  // namespace skylarcs

namespace skylarcs {

std::string FoldedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (NameReader reader(name); !reader.AtEnd();) AppendUtf8(out, FoldCase(reader.Next()));
  return out;
}

}  // namespace skylarcs

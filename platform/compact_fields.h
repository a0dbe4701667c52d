// Fields for records kept by the million (the night's measurement log): a
// name as a 4-byte handle to one stored copy of its text, and reals held in
// fewer bytes than a long double takes in memory (16). Each reads as the type
// it stands for and takes that type on assignment, so code written for a
// std::string or a long double field reads and assigns it as before:
//
//   m.Station == "OSLO";  m.Sounder = name;  std::string s = m.Source;
//   long double t = m.TimeUtc;  m.DelayMs -= offset;  std::isnan(m.SnrDb);
//
// What does not carry over: std::min and std::max of a field and a plain
// value (their template needs one type: convert first), binding a
// long double& or std::string& to a field, printf of a field, and `c ?
// m.SnrDb : -1.0L` or `c ? m.Source : text` (each side converts to the
// other: name the type, `c ? long double(m.SnrDb) : -1.0L`).
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>

namespace skylarcs {

// ---- Names -------------------------------------------------------------------

// A text stored once for the program's run: every SharedName of the same
// bytes holds the same 4-byte handle, and reads as a const std::string& that
// stays valid until the program ends. Making one looks the text up (under a
// lock, so any thread may); reading one costs an index, without a lock.
// The texts are never freed: a log names a few sounders, stations and files
// in millions of rows, so they are few; a file of millions of distinct names
// keeps each once, as the rows would have.
class SharedName {
 public:
  SharedName() = default;  // ""
  SharedName(std::string_view text);
  SharedName(const std::string& text) : SharedName(std::string_view(text)) {}
  SharedName(const char* text) : SharedName(std::string_view(text)) {}

  const std::string& str() const;
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }

  // The handle: equal exactly where the texts are equal, 0 for "".
  std::uint32_t Handle() const { return handle_; }

  // The members of a const std::string that the night's code uses.
  bool empty() const { return handle_ == 0; }
  std::size_t size() const { return str().size(); }
  std::size_t length() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  char front() const { return str().front(); }
  char back() const { return str().back(); }
  char operator[](std::size_t i) const { return str()[i]; }
  std::string substr(std::size_t pos, std::size_t count = std::string::npos) const { return str().substr(pos, count); }
  std::size_t find(std::string_view text, std::size_t pos = 0) const { return str().find(text, pos); }
  std::size_t find(char c, std::size_t pos = 0) const { return str().find(c, pos); }
  bool starts_with(std::string_view text) const { return std::string_view(str()).starts_with(text); }
  int compare(std::string_view text) const { return std::string_view(str()).compare(text); }

  // Names compare as their texts (byte by byte, as std::string does).
  friend bool operator==(const SharedName& a, const SharedName& b) { return a.handle_ == b.handle_; }
  friend bool operator==(const SharedName& a, std::string_view b) { return std::string_view(a.str()) == b; }
  friend bool operator==(const SharedName& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedName& a, const char* b) { return std::string_view(a.str()) == b; }
  friend std::strong_ordering operator<=>(const SharedName& a, const SharedName& b) {
    return a.handle_ == b.handle_ ? std::strong_ordering::equal : a.str() <=> b.str();
  }
  friend std::strong_ordering operator<=>(const SharedName& a, std::string_view b) { return std::string_view(a.str()) <=> b; }
  friend std::strong_ordering operator<=>(const SharedName& a, const std::string& b) { return a.str() <=> b; }
  friend std::strong_ordering operator<=>(const SharedName& a, const char* b) {
    return std::string_view(a.str()) <=> std::string_view(b);
  }
  friend std::string operator+(const SharedName& a, const SharedName& b) { return a.str() + b.str(); }
  friend std::string operator+(const SharedName& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const SharedName& b) { return a + b.str(); }
  friend std::string operator+(const SharedName& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const SharedName& b) { return a + b.str(); }
  friend std::string operator+(const SharedName& a, char b) { return a.str() + b; }
  friend std::string operator+(char a, const SharedName& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedName& name);

 private:
  std::uint32_t handle_ = 0;
};

// ---- Reals -------------------------------------------------------------------

// A long double in the 10 bytes that hold its value (the x86 extended type
// has 64 bits of mantissa and 16 bits of sign and exponent; memory pads it to
// 16): every value, NaNs and infinities included, reads back exactly.
class ExactReal {
 public:
  ExactReal(long double value = 0) { std::memcpy(bytes_, &value, kBytes); }
  operator long double() const {
    long double value = 0;
    std::memcpy(&value, bytes_, kBytes);
    return value;
  }
  ExactReal& operator+=(long double x) { return *this = *this + x; }
  ExactReal& operator-=(long double x) { return *this = *this - x; }
  ExactReal& operator*=(long double x) { return *this = *this * x; }
  ExactReal& operator/=(long double x) { return *this = *this / x; }

 private:
  static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10,
                "ExactReal keeps the x86 80-bit extended type");
  static constexpr std::size_t kBytes = 10;
  unsigned char bytes_[kBytes];
};

// A long double kept as a `Narrow` (double or float): it reads back as the
// nearest `Narrow`, so for figures that need no more (an SNR to 0.01 dB, a
// frequency to 1 Hz) at half the room or less. NaN stays NaN.
template <class Narrow>
class NarrowReal {
 public:
  // Beyond the narrow type's range a value is its infinity of that sign.
  NarrowReal(long double value = 0)
      : value_(value > std::numeric_limits<Narrow>::max()     ? std::numeric_limits<Narrow>::infinity()
               : value < std::numeric_limits<Narrow>::lowest() ? -std::numeric_limits<Narrow>::infinity()
                                                               : static_cast<Narrow>(value)) {}
  operator long double() const { return value_; }
  NarrowReal& operator+=(long double x) { return *this = *this + x; }
  NarrowReal& operator-=(long double x) { return *this = *this - x; }
  NarrowReal& operator*=(long double x) { return *this = *this * x; }
  NarrowReal& operator/=(long double x) { return *this = *this / x; }

 private:
  Narrow value_;
};

}  // namespace skylarcs

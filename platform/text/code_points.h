// The characters of UTF-16 text, one code point at a time.
//
// Every walk over UTF-16 that needs characters rather than units (case folding, cutting a text
// without splitting a character, re-encoding a password) goes through CodePoints, so the surrogate
// rules live in one place. A surrogate without its partner is handed out as itself, marked
// `lone()`, and each caller decides what it means: a lone unit is not valid text, but automation
// strings can hold one.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace vq::text {

// One character of a UTF-16 text.
struct CodePoint {
  char32_t value = 0;       // the code point; a lone surrogate stands for itself
  std::size_t offset = 0;   // the index of its first unit in the text
  std::size_t units = 0;    // 1, or 2 for a surrogate pair

  // A surrogate unit without its partner.
  bool lone() const { return value >= 0xD800 && value <= 0xDFFF; }
};

// CodePointAt decodes the character that begins at unit `offset` of `wide`; `offset` must be
// below wide.size().
CodePoint CodePointAt(std::u16string_view wide, std::size_t offset);

// CodePoints is the range of the characters of `wide`, in order:
// `for (text::CodePoint c : text::CodePoints(wide))`. It views `wide`, which must outlive it.
class CodePoints {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CodePoint;
    using difference_type = std::ptrdiff_t;
    using pointer = const CodePoint*;
    using reference = const CodePoint&;

    Iterator() = default;
    Iterator(std::u16string_view wide, std::size_t offset) : wide_(wide) { Load(offset); }

    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    Iterator& operator++() {
      Load(current_.offset + current_.units);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return current_.offset == other.current_.offset;
    }

   private:
    void Load(std::size_t offset) {
      current_ = offset < wide_.size() ? CodePointAt(wide_, offset) : CodePoint{0, offset, 0};
    }

    std::u16string_view wide_;
    CodePoint current_;
  };

  explicit CodePoints(std::u16string_view wide) : wide_(wide) {}
  Iterator begin() const { return Iterator(wide_, 0); }
  Iterator end() const { return Iterator(wide_, wide_.size()); }

 private:
  std::u16string_view wide_;
};

// EncodeUtf8 writes the UTF-8 form of `c` into `out` and answers how many of its bytes it used
// (1 to 4). A lone surrogate gets the three-byte form of its own value (generalized UTF-8, as
// WTF-8 writes it), so that text holding one still encodes to distinct bytes; a caller for whom
// it is not text tests `lone()` first. A value above U+10FFFF, which no UTF-16 text holds, is
// written as U+FFFD.
std::size_t EncodeUtf8(char32_t c, std::span<char, 4> out);
// AppendUtf8 appends EncodeUtf8's bytes for `c` to `out`.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace vq::text

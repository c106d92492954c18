// Standard output and standard error as the program writes them, knowing why a write
// failed (closed, full, a broken pipe), so that the run can say so. Each platform writes the
// bytes its own way (platform/posix, platform/windows).
#pragma once

#include <streambuf>
#include <string>
#include <string_view>

namespace orvelt {

class OutputStream : public std::streambuf {
 public:
  // Why the first write that failed failed; empty while none did.
  const std::string& problem() const { return problem_; }
  // The text written from now on is UTF-8 (JSON), not ANSI: a console shows it as such.
  void setUtf8() { utf8_ = true; }

 protected:
  // The bytes written whole, or false with `problem` set.
  virtual bool writeBytes(std::string_view bytes, std::string& problem) = 0;
  bool utf8() const { return utf8_; }
  // A stream that failed before its first write (it was never there).
  void failAtOnce(std::string problem) { problem_ = std::move(problem); }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return write(std::string_view(text, static_cast<size_t>(count))) ? count : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return write(std::string_view(&byte, 1)) ? c : traits_type::eof();
  }

 private:
  bool write(std::string_view bytes) {
    if (!problem_.empty()) return false;
    return writeBytes(bytes, problem_);
  }

  bool utf8_ = false;
  std::string problem_;
};

}  // namespace orvelt

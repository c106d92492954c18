// Standard output and standard error as the program writes them, knowing why a write
// failed (closed, full, a broken pipe), so that the run can say so. On Windows a console is
// written wide, from the ANSI code page, so that "Müller" shows right whatever the console's
// code page; anything else gets the bytes, each LF as CR LF, as text mode writes them.
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>

namespace orvelt {

class OutputStream : public std::streambuf {
 public:
  enum class Which : uint8_t { Output, Error };
  explicit OutputStream(Which which);

  // Why the first write that failed failed; empty while none did.
  const std::string& problem() const { return problem_; }
  // The text written from now on is UTF-8 (JSON), not ANSI: a console shows it as such.
  void setUtf8() { utf8_ = true; }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return write(std::string_view(text, static_cast<size_t>(count))) ? count : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return write(std::string_view(&byte, 1)) ? c : traits_type::eof();
  }

 private:
  bool write(std::string_view bytes);

  intptr_t handle_;
#ifdef _WIN32
  bool console_ = false;
#endif
  bool utf8_ = false;
  std::string problem_;
};

#ifdef _WIN32
// What a console is given for these bytes: wide, from the ANSI code page or UTF-8, each LF
// as CR LF.
std::wstring consoleText(std::string_view bytes, bool utf8);
#endif

}  // namespace orvelt

// The escapes of the stand-in's call log and of the texts of its faults
// files: a backslash, then the letter that stands for the byte. The stand-in
// writes the log and reads the faults; the front end's tests read the log
// back with the same decoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct escape {
  char letter;
  char byte;
};

inline constexpr escape escapes[] = {{'\\', '\\'}, {'t', '\t'}, {'n', '\n'}, {'r', '\r'}};

// Appends byte to out: a backslash and its letter if it has an escape, else
// the byte itself.
inline void escape_append(std::string &out, char byte)
{
  for (escape const &e : escapes) {
    if (e.byte != byte) continue;
    out += '\\';
    out += e.letter;
    return;
  }
  out += byte;
}

// What a backslash and letter stand for: the byte of its escape, else the
// letter itself.
inline char escape_byte_of(char letter)
{
  for (escape const &e : escapes) {
    if (e.letter == letter) return e.byte;
  }
  return letter;
}

inline int escape_hex_digit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes \xHH and the letters of escapes; a backslash before any other byte
// stands for that byte, and a last lone backslash for itself.
inline std::string escape_decode(std::string_view text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char next = text[++i];
    if (next == 'x' && i + 2 < text.size() && escape_hex_digit(text[i + 1]) >= 0 &&
        escape_hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(escape_hex_digit(text[i + 1]) * 16 + escape_hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += escape_byte_of(next);
    }
  }
  return out;
}

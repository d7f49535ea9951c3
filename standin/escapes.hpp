// The escapes of the stand-in's call log and of the texts of its faults
// files: a backslash, then the letter that stands for the byte. The stand-in
// writes the log and reads the faults; the front end's tests read the log
// back with the same decoder, which reports any bad escape.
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

// The byte that a backslash and letter stand for; false for a letter that
// has no escape.
inline bool escape_byte_of(char letter, char &byte)
{
  for (escape const &e : escapes) {
    if (e.letter != letter) continue;
    byte = e.byte;
    return true;
  }
  return false;
}

inline int escape_hex_digit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends text to out with \xHH and the letters of escapes decoded. Any
// other backslash is a bad escape: a backslash before another byte, \x
// without two hex digits after it, a last lone backslash. At the first one
// it returns false, out holding what came before.
inline bool escape_decode(std::string_view text, std::string &out)
{
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) return false;
    char next = text[i];
    if (next != 'x') {
      char byte = 0;
      if (!escape_byte_of(next, byte)) return false;
      out += byte;
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = escape_hex_digit(text[i + 1]), low = escape_hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

#pragma once
// Code-page conversion at the edges of the program. Inside, all text is UTF-8.
#include <string>
#include <string_view>

namespace tessavo {

// GBK (read as GB18030, its superset, so every sequence real pages carry decodes) to UTF-8.
// Undecodable bytes become U+FFFD; a lone 0x80 is the euro sign, as in CP936.
std::string gbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. A character GBK cannot hold, or an invalid UTF-8 byte, becomes "?".
std::string utf8ToGbk(std::string_view utf8);

// UTF-8 to UTF-16LE without a byte-order mark. Invalid UTF-8 bytes become U+FFFD.
std::string utf8ToUtf16le(std::string_view utf8);

// UTF-16LE (no byte-order mark expected) to UTF-8. Lone surrogates become U+FFFD.
std::string utf16leToUtf8(std::string_view utf16);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// The UTF-8 text as it would come back from a trip through GBK: every invalid byte and every
// character GBK cannot hold becomes "?". The text stays UTF-8.
std::string gbkRepresentable(std::string_view utf8);
// The same into `out`, replacing what it held (its storage is reused).
void gbkRepresentableTo(std::string_view utf8, std::string& out);

// The code point of the UTF-8 sequence at `i` and its length in `length`; length 1 and U+FFFD
// for a byte that starts no valid sequence.
char32_t decodeUtf8At(std::string_view utf8, size_t i, size_t& length);

// Appends the UTF-8 form of a code point; one that is no character (a surrogate half, or beyond
// U+10FFFF) becomes U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// Every byte as "%XX" (upper-case hex).
std::string percentEncodeBytes(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// Decodes bytes by a declared charset name ("gbk", "gb2312", "gb18030", "utf-8", ...).
// An empty or unknown name decodes as GBK; "utf-8" keeps the bytes, with invalid sequences
// replaced.
std::string decodeCharset(std::string_view bytes, std::string_view charset);

// Percent-encodes the GBK bytes of every non-ASCII character of a UTF-8 text ("%C4%E3");
// ASCII bytes stay as they are.
std::string percentEncodeNonAsciiGbk(std::string_view utf8);

}  // namespace tessavo

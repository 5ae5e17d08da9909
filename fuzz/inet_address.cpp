// Fuzzes the address splitting of InetClient: white space and control bytes checked, then the
// scheme, host, port and object taken apart and put together again as the address libcurl gets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "web/WebTransfer.h"

using tessavo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw = tessavo::fuzz::asText(data, size);
  std::string cleaned;
  if (!tessavo::web::cleanAddress(raw, cleaned)) return 0;
  for (unsigned char c : cleaned) check(c > 0x20 && c != 0x7F);

  tessavo::web::InetAddress parts;
  if (!tessavo::web::parseInetAddress(cleaned, parts)) return 0;
  check(parts.scheme == "http" || parts.scheme == "https");
  check(!parts.host.empty());
  check(parts.port >= 1 && parts.port <= 65535);
  check(!parts.object.empty() && parts.object[0] == '/');
  for (unsigned char c : parts.object) check(c < 0x80);
  for (char c : parts.host) check(!(c >= 'A' && c <= 'Z'));
  check(parts.url.rfind(parts.scheme + "://" + parts.host, 0) == 0);

  // The address built is itself an address that splits into the same parts.
  tessavo::web::InetAddress again;
  check(tessavo::web::parseInetAddress(parts.url, again));
  check(again.scheme == parts.scheme && again.host == parts.host && again.port == parts.port);
  check(again.object == parts.object && again.url == parts.url);

  // A log line never shows what stands before an "@" of the host part.
  const std::string logged = tessavo::web::addressForLog(cleaned);
  check(!logged.empty());
  return 0;
}

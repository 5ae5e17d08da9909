#include "discovery/PageText.h"

#include "sources/VerificationMarkers.h"
#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// Meta tags stand in the head; a page that declares its charset further down is not honoured.
constexpr size_t kMetaSearchBytes = 64 * 1024;

bool isCharsetNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

// The name after "charset=" in `text`, quotes and spaces before it skipped.
std::string charsetParameter(std::string_view text) {
  const size_t at = findIgnoreCase(text, "charset=");
  if (at == std::string_view::npos) return {};
  size_t i = at + 8;
  while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) ++i;
  size_t end = i;
  while (end < text.size() && isCharsetNameChar(text[end])) ++end;
  return std::string(text.substr(i, end - i));
}

}  // namespace

std::string declaredPageCharset(std::string_view rawHeaders, std::string_view body) {
  // The header block may hold the headers of redirects before the final ones; the last
  // Content-Type line is the one of the page.
  std::string fromHeader;
  size_t pos = 0;
  while (pos < rawHeaders.size()) {
    size_t end = rawHeaders.find('\n', pos);
    if (end == std::string_view::npos) end = rawHeaders.size();
    const std::string_view line = rawHeaders.substr(pos, end - pos);
    if (line.size() >= 13 && equalsIgnoreCase(line.substr(0, 13), "content-type:")) {
      fromHeader = charsetParameter(line);
    }
    pos = end + 1;
  }
  if (!fromHeader.empty()) return fromHeader;

  const std::string_view head = body.substr(0, kMetaSearchBytes);
  size_t at = 0;
  while ((at = findIgnoreCase(head, "<meta", at)) != std::string_view::npos) {
    size_t end = head.find('>', at);
    if (end == std::string_view::npos) end = head.size();
    const std::string charset = charsetParameter(head.substr(at, end - at));
    if (!charset.empty()) return charset;
    at = end;
  }
  return {};
}

std::string decodePageText(std::string_view rawHeaders, std::string_view body) {
  std::string bytes(body);
  for (char& c : bytes) {
    if (c == '\0') c = ' ';
  }
  return decodeCharset(bytes, declaredPageCharset(rawHeaders, bytes));
}

std::string networkErrorLogText(const std::string& reason, const std::string& address) {
  return "  网络错误：" + reason + "（" + address + "）";
}

std::string verificationLogText(const std::string& address) {
  return "  页面要求验证（滑块或登录），请在浏览器中打开该地址完成验证，或导入浏览器 Cookie 后再试：" +
         address;
}

bool isVerificationPage(const FetchedPage& page) {
  if (!page.networkError.empty()) return false;
  if (isLoginAddress(page.finalUrl)) return true;
  return hasVerificationMarker(page.text) || hasVerificationMarker(page.refusedText);
}

FetchedPage fetchPage(const InetClient& client, const std::string& address) {
  FetchedPage out;
  InetRequest request;
  request.url = address;
  request.wantRawHeaders = true;  // read-only: the request sent is the plain GET
  const std::string body = client.Fetch(request);
  out.status = request.status;
  out.finalUrl = request.finalUrl;
  // A body over the cap did arrive: that page holds nothing readable, the network is not at
  // fault.
  if (!request.error.empty() && request.error.rfind("body over ", 0) != 0) {
    out.networkError = request.error;
    if (request.proxyFailed) {
      const std::string proxy = TrimSpaces(request.proxy).empty() ? client.options().proxy
                                                                 : request.proxy;
      out.networkError = "无法连接代理服务器 " + TrimSpaces(proxy) + "：" + request.error;
    }
    return out;
  }
  if (body.empty()) return out;
  std::string text = decodePageText(request.rawHeaders, body);
  if (out.answered2xx()) {
    out.text = std::move(text);
  } else {
    out.refusedText = std::move(text);
  }
  return out;
}

std::string fetchPageText(const InetClient& client, const std::string& address) {
  return fetchPage(client, address).text;
}

}  // namespace tessavo

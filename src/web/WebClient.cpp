/*
 * Sends one synchronous HTTP request described by a WebRequest through libcurl and returns the
 * body. Fetch checks the address, method, referer and cookies first and returns empty without
 * sending when any check fails. It then takes handles from TransferHandles, applies
 * setCommonOptions, builds a fixed header list and hands the transfer to runTransfer. The status
 * is written back into the request only after a successful transfer, and Set-Cookie pairs are
 * appended to receivedCookies only when asked.
 */
#include "web/WebClient.h"

#include <memory>
#include <vector>

#include "text/Text.h"
#include "web/WebTransfer.h"

namespace tessavo {
namespace {

constexpr const char* kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

// True for DEL or any byte below 0x20 other than tab. A CR or LF inside a header value would end
// the header line early, so Fetch refuses to send such values.
bool hasControl(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// Only ASCII letters pass, so "GET" is a token while "M-SEARCH" is not; the empty string is
// refused by the final check.
bool isToken(std::string_view method) {
  for (char c : method) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return !method.empty();
}

}  // namespace

std::string WebClient::Fetch(WebRequest& request, LogSink* log) {
  // Reset first so that every early return leaves 0. A failed transfer also leaves 0, because the
  // status is read only after success.
  request.responseStatus = 0;
  std::string address;
  if (!web::cleanAddress(request.url, address)) return {};
  // Lower-case letters are upper-cased in place, so "post" is sent as POST and also compares equal
  // to "POST" below.
  std::string method = request.method.empty() ? std::string("GET") : request.method;
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!isToken(method)) return {};
  const std::string referer = request.referer.empty() ? address : request.referer;
  if (hasControl(referer) || hasControl(request.cookies)) return {};

  // true asks for the thread's reusable pair; if that pair is already lent, a fresh pair is made
  // for this request.
  web::TransferHandles handles(true);
  if (!handles.ok()) {
    if (log != nullptr) {
      log->appendLog(logTimeNow() + "  HTTP 组件(libcurl)无法启动，请求未发送：" +
                     web::addressForLog(address) + "\r\n");
    }
    return {};
  }
  CURL* easy = handles.easy();
  web::TransferSink sink;
  sink.maxBody = request.maxBodyBytes;
  web::setCommonOptions(easy, sink, request.allowFile, request.proxy, request.caFile);
  // Credentials are set only when a proxy is given, so a user name with a blank proxy sends
  // nothing.
  if (!TrimSpaces(request.proxy).empty() && !request.proxyUser.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }

  std::vector<std::string> lines = {"Referer: " + referer, kAcceptLine, "Accept-Language: zh-cn",
                                    "Content-Type: application/x-www-form-urlencoded"};
  if (!request.cookies.empty()) lines.push_back("Cookie: " + request.cookies);
  // A bare "Expect:" removes the header, so libcurl does not send "Expect: 100-continue" and wait
  // before a POST body.
  lines.emplace_back("Expect:");
  std::unique_ptr<curl_slist, web::SlistDeleter> headerList;
  for (const auto& line : lines) {
    // If the append fails, headerList still owns the old list and frees it. On success the old
    // nodes are part of the returned list, so ownership is released before the owner takes the new
    // head; this avoids a double free.
    curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
    if (next == nullptr) return {};
    headerList.release();
    headerList.reset(next);
  }
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    // Any method other than GET sends postData with an explicit size, so the body may hold NUL
    // bytes. A method other than POST keeps that body but replaces the verb, for example PUT.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.postData.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.postData.data());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // One time-out for every phase: connecting, and then any stretch without a byte moving.
  const int timeout =
      request.timeoutSeconds > 0 ? request.timeoutSeconds : kWebDefaultTimeoutSeconds;
  // With the default of 15, connecting must finish within 15000 ms. After that, any 15 s at under
  // 1 byte per second aborts the transfer. There is no cap on the total time.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout) * 1000L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout));

  const CURLcode result = web::runTransfer(handles, request.cancel, nullptr);
  // A body over the cap ends as a write error, and both cases return empty with responseStatus
  // still 0.
  if (result != CURLE_OK || sink.overCap) return {};
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &request.responseStatus);
  // headers holds only the last response's block, so cookies set by an earlier redirecting
  // response are not collected.
  if (request.collectCookies && sink.headers.find("Set-Cookie") != std::string::npos) {
    web::appendSetCookies(sink.headers, request.receivedCookies);
  }
  return std::move(sink.body);
}

}  // namespace tessavo

// Temporary bodies so callers link while the clients are being written.
#include "web/CancelToken.h"
#include "web/DownloadBytes.h"
#include "web/InetClient.h"
#include "web/RegexMatcher.h"
#include "web/WebClient.h"

namespace tessavo {
// Only sets the flag. Once it is set, attach below refuses, so runTransfer returns
// CURLE_ABORTED_BY_CALLBACK before adding its handle.
void CancelToken::cancel() { cancelled_ = true; }
void CancelToken::reset() { cancelled_ = false; }
bool CancelToken::attach(void*) { return !cancelled(); }
void CancelToken::detach(void*) {}
void releaseThreadTransfers() {}
long threadConnectionsOpened() { return 0; }
InetClient::InetClient(TransportOptions options, CancelToken* cancel)
    : options_(std::move(options)), cancel_(cancel) {}
// Both overloads return an empty string, the same result WebClient::Fetch gives on failure.
std::string InetClient::Fetch(InetRequest&) const { return {}; }
std::string InetClient::Fetch(const std::string&) const { return {}; }
void clearInetCookieStore() {}
std::string WebClient::Fetch(WebRequest&, LogSink*) { return {}; }
std::string DownloadBytes(const std::string&, const TransportOptions&, CancelToken*) { return {}; }
// The defaulted members leave every pointer null and every field at its in-class default: no
// matches, a 1000 ms limit, global true.
RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(RegexMatcher&&) noexcept = default;
RegexMatcher& RegexMatcher::operator=(RegexMatcher&&) noexcept = default;
// Both compile calls report failure and leave code_ null. IsCompiled is then false, GroupCount and
// MatchCount stay 0, and the accessors below give "" or npos.
bool RegexMatcher::Compile(std::string_view, bool, bool, bool) { return false; }
bool RegexMatcher::CompileForPages(std::string_view) { return false; }
int RegexMatcher::Execute(std::string_view) { return 0; }
std::string RegexMatcher::SubMatch(int, int) const { return {}; }
std::string RegexMatcher::MatchText(int) const { return {}; }
std::size_t RegexMatcher::MatchOffset(int) const { return std::string::npos; }
}  // namespace tessavo

#pragma once
// A worker's item context for the picture and description steps, with downloads served from a
// table and every request, log line and written file recorded.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "package/ImageFetch.h"
#include "text/FileIO.h"

namespace tessavo::test {

// Serves downloads from a table: each address answers its responses in turn, the last one for
// every later request; an empty response or an unknown address is a 404, an address in `passing`
// fails for a passing reason (a 503).
struct FakeItem {
  std::map<std::string, std::vector<std::string>> served;
  std::set<std::string> passing;
  std::map<std::string, size_t> calls;
  std::vector<std::string> requested;
  std::vector<std::string> log;
  std::map<std::string, std::string> written;
  int foldersMade = 0;
  ItemContext context;

  explicit FakeItem(const std::string& folder) {
    context.workerNumber = 2;
    context.itemNumber = 3;
    context.total = 7;
    context.imageFolder = folder;
    context.download = [this](const std::string& url) {
      requested.push_back(url);
      DownloadResult result;
      if (passing.contains(url)) {
        result.outcome = DownloadOutcome::kPassing;
        result.status = 503;
        return result;
      }
      result.outcome = DownloadOutcome::kGone;
      result.status = 404;
      const auto hit = served.find(url);
      if (hit == served.end() || hit->second.empty()) return result;
      const size_t n = calls[url]++;
      result.body = hit->second[std::min(n, hit->second.size() - 1)];
      if (!result.body.empty()) {
        result.outcome = DownloadOutcome::kOk;
        result.status = 200;
      }
      return result;
    };
    context.log = [this](const std::string& text) { log.push_back(text); };
    context.writeFile = [this](const std::string& path, std::string_view bytes,
                               std::string& error) {
      written[path] = std::string(bytes);
      return writeFileAtomic(path, bytes, error);
    };
    context.makeFolder = [this](const std::string& path) {
      ++foldersMade;
      std::string error;
      return makeDirectories(path, error);
    };
    context.proceed = [] { return true; };
  }
  std::vector<std::string> logTails() const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
      const size_t at = line.find(" 线程：");
      out.push_back(at == std::string::npos ? line : line.substr(at));
    }
    return out;
  }
};

}  // namespace tessavo::test

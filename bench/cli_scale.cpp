// The command line at scale, against the sandbox, as separate processes: the CPU time (user +
// system) and peak memory of each `tessavo-cli` run, per offer, so that growth shows.
//
//   bench_cli_scale [--add 1000,10000] [--generate N] [--runs R] [--latency-ms L]
//                   [--connect-ms M] [--no-desc-images]
//                   [--rounds N] [--against CLI]
//
// TESSAVO_BENCH_CLI names another tessavo-cli to measure (an earlier build, side by side).
// --rounds with --against: this machine's speed drifts by a quarter within minutes, so a
// comparison takes turns: each round runs this build's generate and then the other one's, each
// into a fresh folder, and the medians of CPU per offer are printed for both.
//
// --add:      for each size, a sandbox with a shop of that many offers, read with `add --mode
//             shop` into an empty list.
// --generate: a list of N offers (0: every offer of the seed's catalogue, 468) fetched R times
//             (default 2) into the same package, the list kept: each run's CPU per offer, its
//             requests (and how many were the same request again), its connections, the
//             pictures the folder holds afterwards against those the package names, and two
//             lower bounds of its time: the requests sent, and the distinct requests the offers
//             need, each at L ms over five workers plus M ms per connection.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "itemlist/ItemList.h"
#include "itemlist/ListFile.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "text/FileIO.h"

extern char** environ;

namespace {

using namespace tessavo;

constexpr int kWorkers = 5;

struct ProcessCost {
  int status = -1;
  double seconds = 0;     // wall
  double cpuSeconds = 0;  // user + system
  long peakKiB = 0;
};

// The program measured: this build's, or another build's (before and after) against this one's
// sandbox.
std::string cliPath() {
  const char* cli = std::getenv("TESSAVO_BENCH_CLI");
  return cli != nullptr ? std::string(cli) : std::string(TESSAVO_BINARY_DIR) + "/tessavo-cli";
}
std::string measuredCli = cliPath();

ProcessCost runCli(const std::vector<std::string>& args) {
  std::vector<std::string> all = {measuredCli};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessCost cost;
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return cost;
  posix_spawn_file_actions_destroy(&actions);
  rusage usage{};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  cost.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost.peakKiB = usage.ru_maxrss;
  return cost;
}

std::vector<std::string> common(const test::Sandbox& sandbox, const std::string& home) {
  return {"--home", home,
          "--set",  "proxy=" + sandbox.proxy(),
          "--set",  "makerServiceBase=http://" + std::string(sandbox::kMakerHost),
          "--set",  "rotation=3"};
}

std::vector<int> sizes(const std::string& text) {
  std::vector<int> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(std::atoi(text.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return out;
}

void benchAdd(int offers) {
  test::Sandbox sandbox({"--offers", std::to_string(offers)});
  if (!sandbox.ok()) {
    std::fprintf(stderr, "sandbox: %s\n", sandbox.error().c_str());
    return;
  }
  test::TempDir dir;
  const std::string list = dir.file("list.txt");
  std::vector<std::string> args = common(sandbox, dir.path());
  for (const char* a : {"add", "--mode", "shop"}) args.push_back(a);
  args.push_back("http://" + std::string(sandbox::kBulkShopHost) + "/page/offerlist.htm");
  args.push_back("--list");
  args.push_back(list);
  const ProcessCost cost = runCli(args);
  std::vector<ItemEntry> rows;
  std::string error;
  readListFile(list, rows, error);
  std::printf("add %6d offers: status %d, %zu rows, %.2f s, cpu %.3f s (%.3f ms/offer), "
              "peak %ld KiB (%.1f KiB/offer)\n",
              offers, cost.status, rows.size(), cost.seconds, cost.cpuSeconds,
              cost.cpuSeconds * 1000 / offers, cost.peakKiB,
              static_cast<double>(cost.peakKiB) / offers);
}

// The description picture addresses of an offer, as its description names them.
std::set<std::string> descriptionAddresses(const sandbox::Offer& o) {
  std::set<std::string> out;
  for (const std::string key : {"src=\"http://", "background=\"http://"}) {
    for (size_t at = o.details.find(key); at != std::string::npos;
         at = o.details.find(key, at + 1)) {
      const size_t start = at + key.size();
      out.insert(o.details.substr(start, o.details.find('"', start) - start));
    }
  }
  return out;
}

struct LogCount {
  long requests = 0;
  long api = 0;
  long pictures = 0;
  long repeated = 0;  // a request for an address already asked for in this run
  std::set<int> connections;
};

LogCount countLog(const std::vector<std::string>& lines, size_t from) {
  static const std::regex fields(R"re("conn":([0-9]+),"host":"([^"]*)","path":"([^"]*)")re");
  LogCount c;
  std::set<std::string> seen;
  for (size_t i = from; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(lines[i], m, fields)) continue;
    ++c.requests;
    c.connections.insert(std::stoi(m[1]));
    const std::string path = m[3];
    if (path.rfind("/openapi/", 0) == 0) {
      ++c.api;
    } else if (path != "/logo.xml") {
      ++c.pictures;
    }
    if (!seen.insert(std::string(m[2]) + path).second) ++c.repeated;
  }
  return c;
}

// Files below the picture folder, and how many of them the package file names.
std::pair<long, long> picturesLeft(const std::string& folder, const std::string& package) {
  std::string bytes;
  std::string error;
  readFileBytes(package, bytes, error);
  long files = 0;
  long named = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string name = entry.path().filename().string();
    const std::string stem = name.substr(0, name.find('.'));
    if (bytes.find(stem) != std::string::npos) ++named;
  }
  return {files, named};
}

// CPU milliseconds per offer of each run.
std::vector<double> benchGenerate(int bulk, int runs, int latencyMs, int connectMs,
                                  bool descImages) {
  std::vector<double> cpuPerOffer;
  std::vector<std::string> sandboxArgs = {"--latency-ms", std::to_string(latencyMs),
                                          "--connect-ms", std::to_string(connectMs)};
  if (bulk > 0) {
    sandboxArgs.push_back("--offers");
    sandboxArgs.push_back(std::to_string(bulk));
  }
  test::Sandbox sandbox(sandboxArgs);
  if (!sandbox.ok()) {
    std::fprintf(stderr, "sandbox: %s\n", sandbox.error().c_str());
    return cpuPerOffer;
  }
  const sandbox::Catalogue catalogue = sandbox::Catalogue::generate(1, bulk);
  std::vector<ItemEntry> entries;
  long needed = 0;  // distinct requests the listed offers need
  const size_t first = bulk > 0 ? catalogue.offers.size() - static_cast<size_t>(bulk) : 0;
  for (size_t i = first; i < catalogue.offers.size(); ++i) {
    const sandbox::Offer& o = catalogue.offers[i];
    entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
    ++needed;
    if (!o.apiKnown || o.subject.empty()) continue;
    needed += static_cast<long>(o.imageList.size());
    if (descImages) needed += static_cast<long>(descriptionAddresses(o).size());
  }
  const long offers = static_cast<long>(entries.size());
  test::TempDir dir;
  const std::string list = dir.file("list.txt");
  const std::string package = dir.file("pack.csv");
  std::string error;
  if (!writeListFile(list, entries, error)) {
    std::fprintf(stderr, "list: %s\n", error.c_str());
    return cpuPerOffer;
  }
  std::printf("generate %ld offers, %d ms per request, %d ms per connection, description "
              "pictures %s; %ld distinct requests needed (%.2f per offer)\n",
              offers, latencyMs, connectMs, descImages ? "on" : "off", needed,
              static_cast<double>(needed) / static_cast<double>(offers));
  for (int run = 1; run <= runs; ++run) {
    const size_t logBefore = sandbox.requestLogLines().size();
    std::vector<std::string> args = common(sandbox, dir.path());
    for (const char* a : {"generate", "--source", "api", "--type", "5", "--fall", "3",
                          "--no-taobao-only", "--keep-list", "--overwrite"}) {
      args.push_back(a);
    }
    args.push_back(descImages ? "--desc-images" : "--no-desc-images");
    for (const std::string& a : {std::string("--list"), list, std::string("--out"), package}) {
      args.push_back(a);
    }
    const ProcessCost cost = runCli(args);
    cpuPerOffer.push_back(cost.cpuSeconds * 1000 / static_cast<double>(offers));
    const LogCount log = countLog(sandbox.requestLogLines(), logBefore);
    const auto [files, named] = picturesLeft(dir.file("pack"), package);
    const double boundSent =
        (static_cast<double>(log.requests) * latencyMs +
         static_cast<double>(log.connections.size()) * connectMs) /
        kWorkers / 1000.0;
    const double boundNeeded =
        (static_cast<double>(needed) * latencyMs / kWorkers + connectMs) / 1000.0;
    std::printf(
        "  run %d: status %d, %.2f s, cpu %.3f s (%.3f ms/offer), peak %ld KiB\n"
        "         requests %ld (api %ld, pictures %ld, repeated %ld), connections %zu\n"
        "         pictures in the folder %ld, named by the package %ld\n",
        run, cost.status, cost.seconds, cost.cpuSeconds, cost.cpuSeconds * 1000 / offers,
        cost.peakKiB, log.requests, log.api, log.pictures, log.repeated, log.connections.size(),
        files, named);
    if (latencyMs > 0 || connectMs > 0) {
      std::printf("         elapsed / bound of requests sent %.3f, of distinct requests needed "
                  "%.3f\n",
                  cost.seconds / boundSent, cost.seconds / boundNeeded);
    }
  }
  return cpuPerOffer;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string joined(const std::vector<double>& values) {
  std::string out;
  char text[32];
  for (double v : values) {
    std::snprintf(text, sizeof text, " %.3f", v);
    out += text;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> addSizes;
  int generate = -1;
  int runs = 2;
  int latencyMs = 0;
  int connectMs = 0;
  bool descImages = true;
  int rounds = 1;
  std::string against;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (name == "--no-desc-images") {
      descImages = false;
      continue;
    }
    ++i;
    if (name == "--add") {
      addSizes = sizes(value);
    } else if (name == "--generate") {
      generate = std::atoi(value.c_str());
    } else if (name == "--runs") {
      runs = std::atoi(value.c_str());
    } else if (name == "--latency-ms") {
      latencyMs = std::atoi(value.c_str());
    } else if (name == "--connect-ms") {
      connectMs = std::atoi(value.c_str());
    } else if (name == "--rounds") {
      rounds = std::atoi(value.c_str());
    } else if (name == "--against") {
      against = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (addSizes.empty() && generate < 0) {
    addSizes = {1000, 10000};
    generate = 1000;
  }
  for (int n : addSizes) benchAdd(n);
  if (generate < 0) return 0;
  if (against.empty()) {
    for (int round = 0; round < rounds; ++round) {
      benchGenerate(generate, runs, latencyMs, connectMs, descImages);
    }
    return 0;
  }
  const std::string own = measuredCli;
  std::vector<double> ownFirstRuns;
  std::vector<double> otherFirstRuns;
  for (int round = 1; round <= rounds; ++round) {
    for (const std::string& cli : {own, against}) {
      measuredCli = cli;
      std::printf("round %d, %s\n", round, cli.c_str());
      const std::vector<double> cpu = benchGenerate(generate, 1, latencyMs, connectMs, descImages);
      if (!cpu.empty()) (cli == own ? ownFirstRuns : otherFirstRuns).push_back(cpu.front());
    }
  }
  std::printf(
      "CPU ms per offer, %d rounds taken in turns:\n  %s:%s, median %.3f\n  %s:%s, "
      "median %.3f\n",
      rounds, own.c_str(), joined(ownFirstRuns).c_str(), median(ownFirstRuns), against.c_str(),
      joined(otherFirstRuns).c_str(), median(otherFirstRuns));
  return 0;
}

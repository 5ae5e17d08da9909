// Throughput of a whole generation run against a loopback server with added latency: every offer
// has 5 main pictures and 6 description pictures. Prints offers per second, the requests sent,
// the connections opened and how close the run comes to the network's lower bounds: requests
// sent / 5 workers x latency, and the distinct requests the offers need / 5 workers x latency.
//
//   bench_generation_run [--offers N] [--latency-ms L]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "itemlist/ItemList.h"
#include "openapi/CredentialPool.h"
#include "package/GenerationRun.h"
#include "settings/Settings.h"

namespace {

using namespace tessavo;

// Each offer's answer names this many main pictures at addresses of their own, so each one is a
// separate request that the needed bound at the end counts.
constexpr int kMainPictures = 5;
constexpr int kDescriptionPictures = 6;

// A JPEG start marker followed by 20000 filler bytes; this one 20004-byte body answers every
// picture request.
std::string jpegBytes() {
  std::string bytes = "\xFF\xD8\xFF\xE0";
  bytes.append(20000, 'x');
  return bytes;
}

// Builds the API answer for one offer id: subject, amount, weight, retail price, a description
// holding six picture tags, then five image list entries. Every address carries the offer's id, so
// no two offers share a picture.
std::string offerAnswer(const std::string& id) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
      "<toReturn><subject>基准宝贝 " +
      id +
      "</subject><amount>10</amount><productUnitWeight>0.5</productUnitWeight>"
      "<retailPrice><amount>19.90</amount></retailPrice><details><![CDATA[<p>说明</p>";
  for (int k = 0; k < kDescriptionPictures; ++k) {
    xml += "<p><img src=\"http://pic.bench/d/" + id + "/" + std::to_string(k) + ".jpg\"></p>";
  }
  xml += "]]></details>";
  for (int k = 0; k < kMainPictures; ++k) {
    xml += "<imageList><originalImageURI>http://pic.bench/m/" + id + "/" + std::to_string(k) +
           ".jpg</originalImageURI></imageList>";
  }
  return xml + "</toReturn></result></Result></Response></Responses></rsp>";
}

// Keeps what the run reports: log lines are only counted, and the summary saved by showCompletion
// is what the exit status checks.
class QuietFrontEnd : public RunFrontEnd {
 public:
  void appendLog(const std::string&) override { ++lines; }
  void showCompletion(const RunSummary& s) override { summary = s; }
  std::atomic<long> lines{0};
  RunSummary summary;
};

}  // namespace

int main(int argc, char** argv) {
  int offers = 200;
  int latencyMs = 50;
  // Options are read as name and value pairs; an unknown name is skipped along with its value, and
  // a last name with no value after it is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--offers") offers = std::atoi(argv[i + 1]);
    if (name == "--latency-ms") latencyMs = std::atoi(argv[i + 1]);
  }

  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100000);
  std::atomic<long> requests{0};
  std::mutex portsLock;
  // Each distinct client port stands for one connection, so the size of this set is the count of
  // connections opened. The lock guards it because the handler may run on several server threads.
  std::set<std::string> clientPorts;
  const std::string jpeg = jpegBytes();
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    {
      std::lock_guard lock(portsLock);
      clientPorts.insert(req.get_header_value("REMOTE_PORT"));
    }
    // Every request pays this added latency before it is answered, whichever kind it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
    // Paths holding /openapi/ get the offer answer for their offerId parameter; every other path
    // gets the picture bytes.
    if (req.path.find("/openapi/") != std::string::npos) {
      res.set_content(offerAnswer(req.get_param_value("offerId")), "text/xml;charset=UTF-8");
    } else {
      res.set_content(jpeg, "image/jpeg");
    }
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  // The package goes into a temporary folder named after the process id, and the folder is removed
  // once the run has ended.
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("tessavo-bench-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(folder);

  DeploySettings deploy;
  // The proxy points at the loopback server, whose handler pattern matches any path, so it answers
  // for the gateway host and the picture host alike.
  deploy.proxy = "http://127.0.0.1:" + std::to_string(port);
  deploy.gatewayHost = "gw.bench";
  CredentialPool pool;
  pool.add({"benchkey", "benchsecret"});
  Settings settings;
  settings.packageType = 5;
  settings.downloadDescImages = true;
  settings.imageFailureMode = 3;
  ItemList list;
  for (int i = 0; i < offers; ++i) {
    const std::string id = std::to_string(50000000000LL + i);
    list.appendItem(
        {"基准宝贝 " + id, "19.90", "http://detail.1688.com/offer/" + id + ".html", id});
  }
  QuietFrontEnd frontEnd;
  GenerationRun run(list, pool, settings, frontEnd, defaultRunServices(deploy));

  // The clock starts before StartRun, so start-up counts toward the elapsed time; join then waits
  // until the run has ended.
  const auto started = std::chrono::steady_clock::now();
  if (run.StartRun(folder + "/bench.csv") != GenerationRun::StartResult::kStarted) {
    std::fprintf(stderr, "the run did not start\n");
    return 1;
  }
  run.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  server.stop();
  serving.join();
  std::filesystem::remove_all(folder);

  const long sent = requests.load();
  // For example, 200 offers at 12 requests each make 2400 requests. With 5 workers at 50 ms, that
  // gives 2400 / 5 × 0.05 = 24 s.
  const double lowerBound = sent / static_cast<double>(kRunWorkerCount) * latencyMs / 1000.0;
  std::printf("offers                 %d (%d collected)\n", offers, frontEnd.summary.success);
  std::printf("pictures per offer     %d main + %d description\n", kMainPictures,
              kDescriptionPictures);
  std::printf("latency per request    %d ms\n", latencyMs);
  std::printf("elapsed                %.2f s\n", seconds);
  std::printf("offers/s               %.2f\n", offers / seconds);
  std::printf("requests sent          %ld (%.1f per offer)\n", sent,
              static_cast<double>(sent) / offers);
  std::printf("connections opened     %zu\n", clientPorts.size());
  std::printf("network lower bound    %.2f s (requests / %d workers x latency)\n", lowerBound,
              kRunWorkerCount);
  std::printf("elapsed / lower bound  %.3f\n", seconds / lowerBound);
  // The bound above rises with every request sent twice; this one does not: the requests one
  // offer needs (its answer and each distinct picture once), whatever the run sends.
  const long needed = static_cast<long>(offers) * (1 + kMainPictures + kDescriptionPictures);
  const double neededBound = needed / static_cast<double>(kRunWorkerCount) * latencyMs / 1000.0;
  std::printf("bound of requests needed %.2f s (%ld distinct requests)\n", neededBound, needed);
  std::printf("elapsed / needed bound %.3f\n", seconds / neededBound);
  std::printf("log lines              %ld\n", frontEnd.lines.load());
  // The exit status is 0 only when the summary reports every offer collected.
  return frontEnd.summary.success == offers ? 0 : 1;
}

// tessavo-sandbox: the local stand-in for the 1688 site, the Open API gateway, the picture
// hosts and the credential service. Prints its port on the first line of standard output and
// serves until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Server.h"

using namespace tessavo::sandbox;

#ifdef TESSAVO_TSAN
// The HTTP library is a prebuilt shared library without race instrumentation: its inlined
// guard of function-local statics is invisible to the sanitizer, which then reports the first
// concurrent requests as racing. Reports that arise inside it say nothing about this program.
extern "C" const char* __tsan_default_suppressions() {
  // Each suppression line has the form type:pattern; called_from_lib matches on the shared
  // library's file name, so it only takes effect while the library is loaded under exactly that
  // name.
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace {

// Printed to standard error both for --help, which exits 0, and for a missing value or unknown
// option, which exit 2.
void usage() {
  std::cerr
      << "usage: tessavo-sandbox [options]\n"
         "  --seed N               catalogue seed (default 1)\n"
         "  --port N               port on 127.0.0.1; 0 picks a free one (default 0)\n"
         "  --rotation R           rotation of the keys in /logo.xml, 1-7 (default 3)\n"
         "  --catalogue            print the catalogue as JSON and exit\n"
         "  --request-log FILE     append one JSON line per request\n"
         "  --latency-ms N         added delay per request\n"
         "  --connect-ms N         added delay before the first answer of each new connection\n"
         "  --max-requests-per-connection N\n"
         "                         close a kept-alive connection after N requests (default:\n"
         "                         never; the client decides)\n"
         "  --offers N             a further shop, shop-n.1688.com, lists N more offers\n"
         "  --hang-rate X          share of requests that never answer (0-1)\n"
         "  --reset-rate X         share of connections reset before answering\n"
         "  --404-rate X           share of requests answered 404\n"
         "  --empty-rate X         share answered with an empty body\n"
         "  --truncate-rate X      share whose body is cut off halfway\n"
         "  --garbage-xml-rate X   share of gateway answers that are not XML\n"
         "  --fault-scope LIST     pages,api,pictures,logo or all (default all)\n"
         "  --used-up-keys LIST    credential positions (from 1) the gateway treats as used up\n"
         "  --platform-deny LIST   POS:API entries: credential POS may not call API on today's\n"
         "                         Open Platform (gw.APIACLDecline); API \"*\" for every call\n"
         "  --platform-busy N      the first N product calls answer gw.QosAppFrequencyLimit\n"
         "  --page-design A|B      serve every offer page in one design (default: by offer id)\n"
         "  --verify-after N       after N offer-page requests without the cookie sandbox_ok=1,\n"
         "                         every offer page is a verification page\n"
         "  --login-required       offer pages redirect to the login page unless the request\n"
         "                         carries the cookie sandbox_ok=1\n";
}

// strtod skips leading whitespace, so " 0.5" passes, while trailing text such as "0.5x" leaves end
// on 'x' and fails. The empty check is needed because strtod on "" stops at the terminating '\0'
// and would otherwise report success with 0.
bool readNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0';
}

// Both bounds are inclusive, so "0" and "1" pass and "1.5" fails. "nan" parses, but both
// comparisons are false, so it is rejected.
bool readRate(const std::string& text, double& value) {
  return readNumber(text, value) && value >= 0 && value <= 1;
}

// A value beyond long long range is clamped by strtoll to LLONG_MIN or LLONG_MAX and then fails
// the hi or lo check. For example, readInt("70000", 0, 65535, n) stores 70000 in n and returns
// false.
bool readInt(const std::string& text, long long lo, long long hi, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end != nullptr && *end == '\0' && value >= lo && value <= hi;
}

}  // namespace

// Parses the options, builds the catalogue, and either prints the catalogue or serves it until
// SIGTERM or SIGINT. It exits 2 on bad arguments and 1 when the port cannot be bound.
int main(int argc, char** argv) {
  unsigned long long seed = 1;
  int port = 0;
  bool printCatalogue = false;
  std::vector<int> usedUp;
  int bulkOffers = 0;
  ServerOptions options;

  // Only --catalogue, --login-required and --help stand alone; every other name consumes the next
  // argument as its value.
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--catalogue") {
      printCatalogue = true;
      continue;
    }
    if (name == "--login-required") {
      options.loginRequired = true;
      continue;
    }
    if (name == "--help" || name == "-h") {
      usage();
      return 0;
    }
    // A bare name that is none of the three flags and is the last argument ends up here, which is
    // why the message allows for it being unknown.
    if (i + 1 >= argc) {
      std::cerr << "tessavo-sandbox: " << name << " needs a value (or is unknown)\n";
      usage();
      return 2;
    }
    // The value is taken before the name is matched, so an unknown option also swallows the
    // following argument before the final else reports it.
    const std::string value = argv[++i];
    bool good = true;
    long long n = 0;
    if (name == "--seed") {
      char* end = nullptr;
      // The seed takes the full unsigned 64-bit range without a bound check.
      seed = std::strtoull(value.c_str(), &end, 10);
      good = !value.empty() && *end == '\0';
    } else if (name == "--port") {
      good = readInt(value, 0, 65535, n);
      // Port 0 asks bind for a free port; the port actually bound is printed later.
      port = static_cast<int>(n);
    } else if (name == "--rotation") {
      good = readInt(value, 1, 7, n);
      options.rotation = static_cast<int>(n);
    } else if (name == "--request-log") {
      options.requestLogPath = value;
    } else if (name == "--connect-ms") {
      good = readInt(value, 0, 600000, n);
      options.connectMs = static_cast<int>(n);
    } else if (name == "--max-requests-per-connection") {
      good = readInt(value, 1, 1000000000, n);
      options.maxRequestsPerConnection = static_cast<int>(n);
    } else if (name == "--offers") {
      good = readInt(value, 0, 1000000, n);
      bulkOffers = static_cast<int>(n);
    } else if (name == "--latency-ms") {
      good = readInt(value, 0, 600000, n);
      options.faults.latencyMs = static_cast<int>(n);
    } else if (name == "--hang-rate") {
      good = readRate(value, options.faults.hangRate);
    } else if (name == "--reset-rate") {
      good = readRate(value, options.faults.resetRate);
    } else if (name == "--404-rate") {
      good = readRate(value, options.faults.notFoundRate);
    } else if (name == "--empty-rate") {
      good = readRate(value, options.faults.emptyRate);
    } else if (name == "--truncate-rate") {
      good = readRate(value, options.faults.truncateRate);
    } else if (name == "--garbage-xml-rate") {
      good = readRate(value, options.faults.garbageXmlRate);
    } else if (name == "--fault-scope") {
      good = parseFaultScope(value, options.faults.scope);
    } else if (name == "--page-design") {
      // Only the exact strings "A" and "B" pass; pageDesign holds the letter, and 0 otherwise,
      // which never survives because a bad value ends the program below.
      good = value == "A" || value == "B";
      options.pageDesign = good ? value[0] : 0;
    } else if (name == "--verify-after") {
      good = readInt(value, 0, 1000000000, n);
      options.verifyAfter = static_cast<int>(n);
    } else if (name == "--platform-deny") {
      // Comma-separated POS:API entries: "2:*,3:foo" adds (2, "*") and (3, "foo"). A trailing
      // comma ends the loop, because start reaches the size, and an empty value adds nothing and
      // still passes.
      size_t start = 0;
      while (good && start < value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const std::string entry = value.substr(start, end - start);
        const size_t colon = entry.find(':');
        // POS must lie in 1..1000 and the API part after the colon must not be empty, so "2:" and
        // ":x" both fail.
        good = colon != std::string::npos && readInt(entry.substr(0, colon), 1, 1000, n) &&
               colon + 1 < entry.size();
        if (good) options.platform.denied.emplace_back(static_cast<int>(n), entry.substr(colon + 1));
        start = end + 1;
      }
    } else if (name == "--platform-busy") {
      good = readInt(value, 0, 1000000, n);
      options.platform.frequencyLimited = static_cast<int>(n);
    } else if (name == "--used-up-keys") {
      size_t start = 0;
      // The <= lets an empty piece through to readInt, so "1," and an empty value both fail. For
      // "1,3" the pieces are "1" and "3", after which start becomes 4, beyond the size 3, and the
      // loop stops.
      while (good && start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        good = readInt(value.substr(start, end - start), 1, 1000, n);
        usedUp.push_back(static_cast<int>(n));
        start = end + 1;
      }
    } else {
      std::cerr << "tessavo-sandbox: unknown option " << name << "\n";
      usage();
      return 2;
    }
    // A bad value exits 2 without repeating the usage text.
    if (!good) {
      std::cerr << "tessavo-sandbox: bad value for " << name << ": " << value << "\n";
      return 2;
    }
  }

  // The catalogue is built and marked before the --catalogue check, so the printed JSON reflects
  // the seed, the extra offers and the used-up keys.
  Catalogue catalogue = Catalogue::generate(seed, bulkOffers);
  catalogue.markUsedUp(usedUp);
  if (printCatalogue) {
    std::cout << catalogue.toJson();
    return 0;
  }

  // Signals are taken by sigwait below; every thread started from here on blocks them. A
  // parent may have left them ignored, which would discard them before sigwait sees them.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // This must come before server.start(), because threads inherit the signal mask. An unblocked
  // server thread could otherwise receive SIGTERM and end the process by its default action
  // instead of letting sigwait return.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client already closed would otherwise kill the process; with
  // SIGPIPE ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  SandboxServer server(std::move(catalogue), options);
  // A result of 0 or less means the listen failed; otherwise it is the real port, which matters
  // when 0 was asked for.
  const int bound = server.bind(port);
  if (bound <= 0) {
    std::cerr << "tessavo-sandbox: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  server.start();
  // The flush is needed because standard output is fully buffered when it is a pipe, and a parent
  // waiting for the first line would otherwise block.
  std::printf("%d\n", bound);
  std::fflush(stdout);
  std::fprintf(stderr, "tessavo-sandbox: serving seed %llu on http://127.0.0.1:%d\n", seed, bound);

  int received = 0;
  // Blocks until one of the two blocked signals arrives; received holds its number for the
  // message.
  sigwait(&stopSignals, &received);
  std::fprintf(stderr, "tessavo-sandbox: stopping (signal %d)\n", received);
  server.stop();
  return 0;
}

// The run with the network replaced at its seam (RunServices): answers and pictures come from
// tables, so rotation, pause, stop and the end of a run can be driven exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "itemlist/ItemList.h"
#include "openapi/CredentialPool.h"
#include "package/Description.h"
#include "openapi/XmlDocument.h"
#include "package/GenerationRun.h"
#include "package/PackageWriter.h"
#include "settings/PackageRules.h"
#include "settings/Settings.h"
#include "sources/OfferData.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using namespace std::chrono_literals;

// Records everything the run shows.
class RecordingFrontEnd : public RunFrontEnd, public ItemListFrontEnd {
 public:
  void appendLog(const std::string& text) override {
    std::lock_guard guard(lock);
    log.push_back(text);
  }
  void showMessage(const std::string& text, const std::string& caption) override {
    std::lock_guard guard(lock);
    messages.push_back(caption + "|" + text);
  }
  void setRunControls(const RunControlStates& states) override {
    std::lock_guard guard(lock);
    controls.push_back(states);
  }
  void setPauseCaption(const std::string& caption) override {
    std::lock_guard guard(lock);
    pauseCaption = caption;
  }
  void itemDone(int done, int total) override {
    std::lock_guard guard(lock);
    progress.emplace_back(done, total);
  }
  void showCompletion(const RunSummary& summary) override {
    std::lock_guard guard(lock);
    completions.push_back(summary);
  }
  void setCountLabel(const std::string& text) override {
    std::lock_guard guard(lock);
    countLabel = text;
  }
  void verificationRequired(const std::string& guidance) override {
    std::lock_guard guard(lock);
    verifications.push_back(guidance);
  }

  std::vector<std::string> logCopy() {
    std::lock_guard guard(lock);
    return log;
  }
  // The log lines without their time text (everything before the first "线程", or before the
  // first two spaces for the run-level lines).
  std::vector<std::string> tails() {
    std::vector<std::string> out;
    for (const std::string& line : logCopy()) {
      size_t at = line.find("线程：");
      if (at != std::string::npos && at > 0 && line[at - 1] == ' ') --at;
      if (at == std::string::npos) at = line.find("  ");
      if (at == std::string::npos) at = line.find(" 文件");
      out.push_back(at == std::string::npos ? line : line.substr(at));
    }
    return out;
  }
  size_t countContaining(const std::string& part) {
    size_t n = 0;
    for (const std::string& line : logCopy()) n += line.find(part) != std::string::npos;
    return n;
  }

  std::mutex lock;
  std::vector<std::string> log;
  std::vector<std::string> messages;
  std::vector<RunControlStates> controls;
  std::string pauseCaption;
  std::vector<std::pair<int, int>> progress;
  std::vector<RunSummary> completions;
  std::string countLabel;
  std::vector<std::string> verifications;
};

std::string offerAnswer(const std::string& id, const std::vector<std::string>& pictures = {},
                        const std::string& details = "") {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
      "<toReturn><subject>T" +
      id + "</subject><amount>5</amount><retailPrice><amount>9.9</amount></retailPrice>";
  for (const std::string& p : pictures) {
    xml += "<imageList><originalImageURI>" + p + "</originalImageURI></imageList>";
  }
  if (!details.empty()) xml += "<details><![CDATA[" + details + "]]></details>";
  return xml + "</toReturn></result></Result></Response></Responses></rsp>";
}

const std::string kErrorAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><error_response><code>401</code>"
    "<msg>app key used up</msg></error_response>";

// The Open API and picture host at the seam: offerUrl encodes id and key; `answer` decides.
struct FakeNetwork {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> fetches;  // (id, appKey)
  std::map<std::string, int> callsPerId;
  std::function<std::string(const std::string& id, const std::string& key, int call)> answer =
      [](const std::string& id, const std::string&, int) { return offerAnswer(id); };
  std::function<std::string(const std::string& url, CancelToken&)> download =
      [](const std::string&, CancelToken&) { return std::string("\xFF\xD8picture"); };
  // When set, answers in place of `download`, with the outcome.
  std::function<DownloadResult(const std::string& url, CancelToken&)> downloadResult;
  std::atomic<int> downloads{0};
  // The header lines each picture address was asked for with, as last asked.
  std::map<std::string, std::string> pictureHeaders;

  RunServices services() {
    RunServices s;
    s.offerUrl = [](const std::string& id, const ApiCredential& c) {
      return "fake://" + id + "/" + c.appKey;
    };
    s.fetch = [this](const std::string& url, CancelToken&) {
      const std::string rest = url.substr(7);
      const std::string id = rest.substr(0, rest.find('/'));
      const std::string key = rest.substr(rest.find('/') + 1);
      int call = 0;
      {
        std::lock_guard guard(lock);
        fetches.emplace_back(id, key);
        call = ++callsPerId[id];
      }
      return answer(id, key, call);
    };
    s.download = [this](const std::string& url, const std::string& headers, CancelToken& cancel) {
      ++downloads;
      {
        std::lock_guard guard(lock);
        pictureHeaders[url] = headers;
      }
      if (downloadResult) return downloadResult(url, cancel);
      // Empty bytes stand for a picture the host says is gone.
      DownloadResult result;
      result.body = download(url, cancel);
      result.outcome = result.body.empty() ? DownloadOutcome::kGone : DownloadOutcome::kOk;
      result.status = result.body.empty() ? 404 : 200;
      return result;
    };
    return s;
  }
  size_t fetchCount() {
    std::lock_guard guard(lock);
    return fetches.size();
  }
  std::vector<std::string> keysFor(const std::string& id) {
    std::lock_guard guard(lock);
    std::vector<std::string> keys;
    for (const auto& [i, k] : fetches) {
      if (i == id) keys.push_back(k);
    }
    return keys;
  }
};

CredentialPool poolOf(int n) {
  CredentialPool pool;
  for (int i = 1; i <= n; ++i) pool.add({"k" + std::to_string(i), "s" + std::to_string(i)});
  return pool;
}

struct RunFixture {
  test::TempDir dir;
  ItemList list;
  RecordingFrontEnd frontEnd;
  Settings settings;
  FakeNetwork network;
  CredentialPool pool;
  std::unique_ptr<GenerationRun> run;

  explicit RunFixture(int poolSize = 2) : pool(poolOf(poolSize)) {
    settings.packageType = 5;
    settings.imageFailureMode = 3;
    list.setFrontEnd(&frontEnd);
    run = std::make_unique<GenerationRun>(list, pool, settings, frontEnd, network.services());
  }
  ~RunFixture() {
    run.reset();
    list.setFrontEnd(nullptr);
  }
  std::string outPath() const { return dir.path() + "/pack.csv"; }
  void addItems(int n, int firstId = 1) {
    for (int i = 0; i < n; ++i) {
      const std::string id = std::to_string(firstId + i);
      list.appendItem({"title " + id, "1.00", "http://detail.1688.com/offer/" + id + ".html", id});
    }
  }
  void startAndJoin() {
    ASSERT_EQ(run->StartRun(outPath()), GenerationRun::StartResult::kStarted);
    run->join();
  }
  std::string packageText() const {
    std::string bytes, error;
    if (!readFileBytes(outPath(), bytes, error)) return "";
    return gbkToUtf8(bytes);
  }
  std::vector<std::string> listIds() const {
    std::vector<std::string> ids;
    for (const ItemEntry& e : list.entries()) ids.push_back(e.id);
    return ids;
  }
};

// Rows of a Taobao package, by offer id (column 37 followed by the fixed 0 and 2).
std::map<std::string, int> rowsById(const std::string& package) {
  std::map<std::string, int> rows;
  static const std::regex numId(",(\\d+),0,2,");
  for (auto it = std::sregex_iterator(package.begin(), package.end(), numId);
       it != std::sregex_iterator(); ++it) {
    ++rows[(*it)[1]];
  }
  return rows;
}

TEST(RunStart, Refusals) {
  {
    RunFixture f;
    EXPECT_EQ(f.run->StartRun(f.outPath()), GenerationRun::StartResult::kEmptyList);
    EXPECT_TRUE(f.frontEnd.messages.empty());
    EXPECT_TRUE(f.frontEnd.log.empty());
    EXPECT_TRUE(f.frontEnd.controls.empty());
  }
  {
    RunFixture f;
    f.addItems(1);
    EXPECT_EQ(f.run->StartRun(""), GenerationRun::StartResult::kNoSavePath);
    EXPECT_EQ(f.frontEnd.messages, std::vector<std::string>{"提示|请检查保存的文件名是否正确！"});
  }
  {
    RunFixture f;
    f.addItems(1001);
    EXPECT_EQ(f.run->StartRun(f.outPath()), GenerationRun::StartResult::kTooManyItems);
    EXPECT_EQ(f.frontEnd.messages,
              std::vector<std::string>{
                  "提示|每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"});
    EXPECT_EQ(f.list.rowCount(), 1001);
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() + "/pack"));
  }
  {
    // The limit counts offers: duplicates and rows without an id are dropped before it counts.
    RunFixture f;
    f.addItems(1000);
    f.addItems(5);
    f.list.appendItem({"no id", "1.00", "http://x/noid", ""});
    ASSERT_EQ(f.run->StartRun(f.outPath()), GenerationRun::StartResult::kStarted);
    f.run->StopRun();
    f.run->join();
    EXPECT_TRUE(f.frontEnd.messages.empty());
  }
  {
    CredentialPool empty;
    ItemList list;
    list.appendItem({"t", "", "u", "1"});
    RecordingFrontEnd frontEnd;
    Settings settings;
    FakeNetwork network;
    GenerationRun run(list, empty, settings, frontEnd, network.services());
    EXPECT_EQ(run.StartRun("/tmp/x.csv"), GenerationRun::StartResult::kNoCredentials);
    EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"提示|预定信息 加载失败，请重新启动--"});
  }
}

TEST(RunStart, ThousandItemsAreAccepted) {
  RunFixture f;
  f.addItems(1000);
  // Empty answers: no row for any item, which keeps the run quick.
  f.network.answer = [](const std::string&, const std::string&, int) { return std::string(); };
  f.startAndJoin();
  ASSERT_EQ(f.frontEnd.completions.size(), 1u);
  EXPECT_EQ(f.frontEnd.completions[0].total, 1000);
  EXPECT_EQ(f.frontEnd.completions[0].failure, 1000);
  EXPECT_EQ(f.list.rowCount(), 1000);
}

TEST(RunStart, RowsWithoutIdAreDroppedAndCounted) {
  RunFixture f;
  f.list.appendItem({"a", "", "u", "11"});
  f.list.appendItem({"b", "", "u", ""});
  f.list.appendItem({"c", "", "u", ""});
  f.list.appendItem({"d", "", "u", "14"});
  f.startAndJoin();
  const auto tails = f.frontEnd.tails();
  ASSERT_FALSE(tails.empty());
  EXPECT_EQ(tails[0], "  去除空ID宝贝【实际宝贝数量为2  个宝贝】\r\n");
  EXPECT_EQ(f.frontEnd.countContaining("去除重复宝贝"), 0u);
  ASSERT_EQ(f.frontEnd.completions.size(), 1u);
  EXPECT_EQ(f.frontEnd.completions[0].total, 2);
  EXPECT_EQ(f.frontEnd.completions[0].success, 2);
  // Both collected rows went at the end: the list is empty and the label says so.
  EXPECT_EQ(f.list.rowCount(), 0);
  EXPECT_EQ(f.frontEnd.countLabel, "0");
  EXPECT_EQ(rowsById(f.packageText()), (std::map<std::string, int>{{"11", 1}, {"14", 1}}));
}

TEST(RunStart, TheSameOfferTwiceMakesOneRow) {
  RunFixture f;
  for (const char* id : {"11", "", "12", "11", "13", "12", "11"}) {
    f.list.appendItem({std::string("t") + id, "", "u", id});
  }
  f.startAndJoin();
  const auto tails = f.frontEnd.tails();
  ASSERT_GE(tails.size(), 2u);
  EXPECT_EQ(tails[0], "  去除空ID宝贝【实际宝贝数量为6  个宝贝】\r\n");
  EXPECT_EQ(tails[1], "  去除重复宝贝【3  个宝贝】\r\n");
  ASSERT_EQ(f.frontEnd.completions.size(), 1u);
  EXPECT_EQ(f.frontEnd.completions[0].total, 3);
  EXPECT_EQ(f.frontEnd.completions[0].success, 3);
  EXPECT_EQ(f.network.fetchCount(), 3u);
  EXPECT_EQ(f.list.rowCount(), 0);
  EXPECT_EQ(rowsById(f.packageText()),
            (std::map<std::string, int>{{"11", 1}, {"12", 1}, {"13", 1}}));
}

TEST(RunStart, ASavePathWhoseNamesWouldBeTooLongIsRefusedBeforeAnyRequest) {
  std::string deep;
  for (int i = 0; i < 21; ++i) deep += "/" + std::string(200, 'd');
  const struct {
    std::string relative;  // below the fixture's folder
    bool accepted;
  } cases[] = {
      // The temporary file adds ".tmp-XXXXXX" (11 bytes) to the package's name.
      {"/" + std::string(240, 'x') + ".csv", true},
      {"/" + std::string(241, 'x') + ".csv", false},
      // The picture folder is the name before its first "."; the package name itself is short.
      {"/" + std::string(256, 'p') + "/a.csv", false},
      {deep + "/a.csv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative.size());
    RunFixture f;
    f.addItems(1);
    const std::string path = f.dir.path() + c.relative;
    const auto result = f.run->StartRun(path);
    if (c.accepted) {
      ASSERT_EQ(result, GenerationRun::StartResult::kStarted);
      f.run->join();
      EXPECT_TRUE(std::filesystem::exists(path));
      continue;
    }
    EXPECT_EQ(result, GenerationRun::StartResult::kBadSavePath);
    EXPECT_EQ(f.network.fetchCount(), 0u);
    ASSERT_EQ(f.frontEnd.messages.size(), 1u);
    EXPECT_TRUE(f.frontEnd.messages[0].starts_with("提示|保存路径过长：" + path + "（"))
        << f.frontEnd.messages[0];
    EXPECT_EQ(f.list.rowCount(), 1);
  }
}

// A file of headers only would pass for a package: a run that collected nothing writes none.
TEST(RunStart, AllIdsEmptyWritesNoPackage) {
  RunFixture f;
  f.list.appendItem({"a", "", "u", ""});
  f.list.appendItem({"b", "", "u", ""});
  f.startAndJoin();
  ASSERT_EQ(f.frontEnd.completions.size(), 1u);
  const RunSummary s = f.frontEnd.completions[0];
  EXPECT_EQ(s.total + s.success + s.failure, 0);
  EXPECT_FALSE(s.packageWritten);
  EXPECT_FALSE(std::filesystem::exists(f.outPath()));
  EXPECT_EQ(f.frontEnd.countContaining(" 没有宝贝可写入数据包，未写文件！\r\n"), 1u);
  EXPECT_EQ(f.frontEnd.countContaining("文件写成功"), 0u);
  EXPECT_TRUE(f.network.fetches.empty());
  EXPECT_EQ(f.frontEnd.countContaining("个宝贝 下载完成！成功： 0 失败：0 正在写文件...\r\n"), 1u);
  EXPECT_EQ(f.frontEnd.countContaining(" 第：0/0 个宝贝 下载完成！成功："), 1u);
  // Running states first, idle states last.
  ASSERT_EQ(f.frontEnd.controls.size(), 2u);
  EXPECT_EQ(f.frontEnd.controls[0], RunControlStates::running());
  EXPECT_EQ(f.frontEnd.controls[1], RunControlStates::idle());
}

struct RotationCase {
  const char* label;
  int poolSize;
  // The answer to the n-th fetch (1-based) of the single item.
  std::vector<bool> errorAt;  // true: an error answer; false: the offer; past the end: offer
  bool emptyAnswer;           // every fetch fails (empty bytes)
  std::vector<std::string> keys;
  size_t retryLines;
  size_t giveUpLines;
  int success;
};

TEST(RunRotation, Table) {
  const RotationCase cases[] = {
      {"pool of 1, all errors", 1, {true, true, true}, false, {"k1", "k1"}, 1, 1, 0},
      {"pool of 3, all errors",
       3,
       {true, true, true, true, true},
       false,
       {"k1", "k2", "k3", "k1"},
       3,
       1,
       0},
      {"pool of 3, the last retry succeeds",
       3,
       {true, true, true, false},
       false,
       {"k1", "k2", "k3", "k1"},
       3,
       1,
       1},
      {"pool of 3, the first retry succeeds", 3, {true, false}, false, {"k1", "k2"}, 1, 0, 1},
      {"pool of 2, no error", 2, {false}, false, {"k1"}, 0, 0, 1},
      {"an empty answer is not retried", 2, {}, true, {"k1"}, 0, 0, 0},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f(c.poolSize);
    f.addItems(1, 42);
    f.network.answer = [&c](const std::string& id, const std::string&, int call) {
      if (c.emptyAnswer) return std::string();
      const size_t n = static_cast<size_t>(call - 1);
      return n < c.errorAt.size() && c.errorAt[n] ? kErrorAnswer : offerAnswer(id);
    };
    f.startAndJoin();
    EXPECT_EQ(f.network.keysFor("42"), c.keys);
    EXPECT_EQ(f.frontEnd.countContaining("  第1个宝贝下载失败！正在重试！\r\n"), c.retryLines);
    EXPECT_EQ(f.frontEnd.countContaining(
                  "  第1个宝贝下载失败！####################请联系工具开始页下方的在线客服！\r\n"),
              c.giveUpLines);
    ASSERT_EQ(f.frontEnd.completions.size(), 1u);
    EXPECT_EQ(f.frontEnd.completions[0].success, c.success);
    EXPECT_EQ(f.frontEnd.completions[0].failure, 1 - c.success);
    // A failed item stays queued; a collected one goes.
    EXPECT_EQ(f.list.rowCount(), 1 - c.success);
    // An offer left without a record says why, and is not said to have been read.
    const std::string why = c.emptyAnswer ? "  第1个宝贝：网络错误：没有收到回答\r\n"
                                          : "  第1个宝贝：app key used up（401）\r\n";
    EXPECT_EQ(f.frontEnd.countContaining(why), c.success == 1 ? 0u : 1u);
    EXPECT_EQ(f.frontEnd.countContaining("获取成功"), c.success == 1 ? 1u : 0u);
    EXPECT_EQ(f.frontEnd.countContaining(" 第：1/1 个宝贝 下载完成！\r\n"), 1u);
  }
}

TEST(RunRotation, AFailedRequestSaysWhy) {
  RunFixture f(1);
  f.addItems(1, 42);
  RunServices services = f.network.services();
  services.fetch = [](const std::string&, CancelToken&) {
    FetchAnswer answer;
    answer.error = "Couldn't connect to server";
    return answer;
  };
  f.run = std::make_unique<GenerationRun>(f.list, f.pool, f.settings, f.frontEnd, services);
  f.startAndJoin();
  EXPECT_EQ(f.frontEnd.countContaining("  第1个宝贝：网络错误：Couldn't connect to server\r\n"),
            1u);
  EXPECT_EQ(f.list.rowCount(), 1);
}

TEST(RunRecord, AnOfferWithoutTitleSaysSoAndFetchesNoPicture) {
  RunFixture f;
  f.addItems(1, 7);
  f.network.answer = [](const std::string&, const std::string&, int) {
    return std::string(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
        "<toReturn><subject></subject><imageList><originalImageURI>http://p/a.jpg"
        "</originalImageURI></imageList></toReturn></result></Result></Response></Responses></rsp>");
  };
  f.startAndJoin();
  EXPECT_EQ(f.frontEnd.countContaining("  第1个宝贝没有标题，未加入数据包\r\n"), 1u);
  EXPECT_EQ(f.network.downloads.load(), 0);
  EXPECT_EQ(f.list.rowCount(), 1);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.path() + "/pack", ec) || ec);
}

// An offer source other than the Open API: answers by id, or asks for a verification. With
// `pictures`, each offer has a main, a colour and a description picture, and asks for them with
// a Referer of its own.
class ScriptedSource : public OfferSource {
 public:
  std::function<OfferFetchStatus(const std::string& id)> decide;
  bool pictures = false;
  std::atomic<int> calls{0};
  OfferFetchResult fetch(const OfferFetchContext& context, XmlDocument& document) override {
    ++calls;
    const OfferFetchStatus status = decide(context.offerId);
    if (status == OfferFetchStatus::kLoaded) {
      OfferData offer;
      offer.offerId = context.offerId;
      offer.subject = "T" + context.offerId;
      if (pictures) {
        const std::string& id = context.offerId;
        offer.imageList = {"http://p/" + id + "/1.jpg"};
        offer.skuArray = {OfferSku{"3216", "红", "s" + id, "1.00", "", "5", "0", {}}};
        offer.skuPics = {{"红", "http://p/" + id + "/red.jpg"}};
        offer.details = "<p><img src=\"http://d/" + id + ".jpg\"></p>";
      }
      document.Load(renderOfferAnswer(offer), true, true);
      return {status, {}};
    }
    return {status, status == OfferFetchStatus::kVerification ? "要求验证" : "页面返回 404"};
  }
  std::string pictureHeaders(const OfferFetchContext& context) const override {
    return pictures ? "Referer: https://page/" + context.offerId + ".html\r\n" : "";
  }
};

TEST(RunSource, EveryPictureOfAnOfferIsAskedForWithWhatItsSourceSays) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "a source with a Referer" : "the Open API");
    RunFixture f(own ? 0 : 1);
    f.settings.packageType = kPackageTypeAssistant;  // colour pictures too
    f.settings.downloadDescImages = true;
    f.addItems(6, 1);
    auto source = std::make_shared<ScriptedSource>();
    source->decide = [](const std::string&) { return OfferFetchStatus::kLoaded; };
    source->pictures = true;
    if (own) {
      f.run->setOfferSource(source);
    } else {
      f.network.answer = [](const std::string& id, const std::string&, int) {
        return offerAnswer(id, {"http://p/" + id + "/1.jpg"},
                           "<p><img src=\"http://d/" + id + ".jpg\"></p>");
      };
    }
    f.startAndJoin();
    std::lock_guard guard(f.network.lock);
    std::set<std::string> kinds;
    for (const auto& [url, headers] : f.network.pictureHeaders) {
      SCOPED_TRACE(url);
      const std::string id = url.substr(url.find_first_of("0123456789"), 1);
      EXPECT_EQ(headers, own ? "Referer: https://page/" + id + ".html\r\n" : "");
      kinds.insert(url.substr(0, 9) + (url.ends_with("red.jpg") ? "red" : ""));
    }
    EXPECT_EQ(f.network.pictureHeaders.size(), own ? 18u : 12u);
    EXPECT_EQ(kinds.size(), own ? 3u : 2u);
  }
}

TEST(RunSource, AnotherSourceNeedsNoCredentialsAndKeepsFailedOffersQueued) {
  RunFixture f(0);
  f.addItems(4, 1);
  auto source = std::make_shared<ScriptedSource>();
  source->decide = [](const std::string& id) {
    return id == "2" ? OfferFetchStatus::kFailed : OfferFetchStatus::kLoaded;
  };
  f.run->setOfferSource(source);
  f.startAndJoin();
  EXPECT_EQ(f.listIds(), std::vector<std::string>{"2"});
  EXPECT_EQ(f.frontEnd.countContaining("个宝贝：页面返回 404\r\n"), 1u);
  EXPECT_TRUE(f.frontEnd.verifications.empty());
  EXPECT_EQ(rowsById(f.packageText()),
            (std::map<std::string, int>{{"1", 1}, {"3", 1}, {"4", 1}}));
}

TEST(RunSource, ThreeVerificationsInARowPauseTheRunAndFinishEarlyWritesWhatWasCollected) {
  RunFixture f(0);
  f.addItems(30, 1);
  auto source = std::make_shared<ScriptedSource>();
  // The first five offers load; from then on the site asks for a verification.
  source->decide = [](const std::string& id) {
    return std::stoi(id) <= 5 ? OfferFetchStatus::kLoaded : OfferFetchStatus::kVerification;
  };
  f.run->setOfferSource(source);
  ASSERT_EQ(f.run->StartRun(f.outPath()), GenerationRun::StartResult::kStarted);
  // The user is told last, once the run holds: waiting for the flag alone could look before that.
  const auto told = [&] {
    std::lock_guard guard(f.frontEnd.lock);
    return !f.frontEnd.verifications.empty();
  };
  for (int i = 0; i < 2000 && !told(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(f.run->pausedForVerification());
  EXPECT_TRUE(f.run->paused());
  {
    std::lock_guard guard(f.frontEnd.lock);
    ASSERT_EQ(f.frontEnd.verifications.size(), 1u);
    EXPECT_EQ(f.frontEnd.verifications[0], kRunVerificationGuidance);
    EXPECT_EQ(f.frontEnd.pauseCaption, "继续");
  }
  f.run->FinishEarly();
  f.run->join();
  ASSERT_EQ(f.frontEnd.completions.size(), 1u);
  const RunSummary s = f.frontEnd.completions[0];
  EXPECT_TRUE(s.verificationStop);
  EXPECT_TRUE(s.packageWritten);
  // Every offer collected is in the package, every other one is still queued.
  const std::map<std::string, int> rows = rowsById(f.packageText());
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(f.list.rowCount(), 25);
  EXPECT_LT(source->calls.load(), 30);
}

// Which items each worker took, in order, read back from the "开始下载" lines.
std::map<int, std::vector<std::string>> itemsByWorker(RecordingFrontEnd& frontEnd) {
  std::map<int, std::vector<std::string>> out;
  static const std::regex start("线程：(\\d)  开始下载 第：\\d+/\\d+ 个宝贝:title (\\d+)\r\n");
  for (const std::string& line : frontEnd.logCopy()) {
    std::smatch m;
    if (std::regex_search(line, m, start)) out[std::stoi(m[1])].push_back(m[2]);
  }
  return out;
}

TEST(RunRotation, EachWorkerWalksThePoolOnItsOwn) {
  // Pool of 3. Items 1-10 answer at once; items 11-20 use up every credential. Each worker
  // advances one entry per item and one per retry; after giving up it starts again at entry 1.
  RunFixture f(3);
  f.addItems(20);
  f.network.answer = [](const std::string& id, const std::string&, int) {
    return std::stoi(id) > 10 ? kErrorAnswer : offerAnswer(id);
  };
  f.startAndJoin();
  const auto byWorker = itemsByWorker(f.frontEnd);
  size_t items = 0;
  for (const auto& [worker, ids] : byWorker) {
    SCOPED_TRACE(worker);
    int index = 0;  // the worker's credential index
    for (const std::string& id : ids) {
      ++items;
      if (index == 3) index = 0;
      ++index;
      const auto keys = f.network.keysFor(id);
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys[0], "k" + std::to_string(index)) << "item " << id;
      if (std::stoi(id) > 10) {
        EXPECT_EQ(keys.size(), 4u);
        index = 0;
      } else {
        EXPECT_EQ(keys.size(), 1u);
      }
    }
  }
  EXPECT_EQ(items, 20u);
  EXPECT_EQ(f.frontEnd.completions.at(0).success, 10);
  // Only the failed items stay in the list.
  std::vector<std::string> expected;
  for (int i = 11; i <= 20; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(f.listIds(), expected);
}

TEST(RunFinish, LinesOfEveryItemAndTheEndLine) {
  RunFixture f;
  f.addItems(3);
  f.startAndJoin();
  const auto tails = f.frontEnd.tails();
  for (int n = 1; n <= 3; ++n) {
    const std::string c = std::to_string(n) + "/3";
    EXPECT_EQ(f.frontEnd.countContaining("  开始下载 第：" + c + " 个宝贝:title " +
                                         std::to_string(n) + "\r\n"),
              1u);
    EXPECT_EQ(f.frontEnd.countContaining("  开始获取 第：" + c + " 个宝贝   基本信息！\r\n"), 1u);
    EXPECT_EQ(f.frontEnd.countContaining("  获取成功 第：" + c + " 个宝贝   基本信息！\r\n"), 1u);
    EXPECT_EQ(f.frontEnd.countContaining(" 第：" + c + " 个宝贝 下载完成！\r\n"), 1u);
  }
  // The end line names the last worker and its last item, or 0 when it claimed none.
  const auto byWorker = itemsByWorker(f.frontEnd);
  static const std::regex endLine(
      " 线程：(\\d) 第：(\\d+)/3 个宝贝 下载完成！成功： 3 失败：0 正在写文件...\r\n");
  int ends = 0;
  for (const std::string& tail : tails) {
    std::smatch m;
    if (!std::regex_match(tail, m, endLine)) continue;
    ++ends;
    const int worker = std::stoi(m[1]);
    const auto it = byWorker.find(worker);
    const std::string last = it == byWorker.end() ? "0" : it->second.back();
    EXPECT_EQ(m[2].str(), last);
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(tails.back().substr(0, 1), " ");
  EXPECT_EQ(f.frontEnd.countContaining(" 文件写成功！\r\n"), 1u);
  ASSERT_EQ(f.frontEnd.progress.size(), 3u);
  EXPECT_EQ(f.frontEnd.progress.back(), std::make_pair(3, 3));
  EXPECT_EQ(f.frontEnd.pauseCaption, "暂停");
}

TEST(RunFinish, FailedWriteKeepsTheRowsAndStillShowsTheCounts) {
  RunFixture f;
  f.addItems(4);
  // A folder where the package file should go: the write cannot replace it.
  std::filesystem::create_directories(f.outPath());
  f.startAndJoin();
  ASSERT_EQ(f.frontEnd.completions.size(), 1u);
  const RunSummary s = f.frontEnd.completions[0];
  EXPECT_FALSE(s.packageWritten);
  EXPECT_EQ(s.total, 4);
  EXPECT_EQ(s.success, 4);
  EXPECT_EQ(f.list.rowCount(), 4);
  EXPECT_TRUE(f.list.collectedRows().empty());
  EXPECT_EQ(f.frontEnd.countContaining(" 文件写失败："), 1u);
  EXPECT_EQ(f.frontEnd.controls.back(), RunControlStates::idle());
}

TEST(RunControlTest, PauseHoldsEveryWorkerThenStopWritesNothing) {
  RunFixture f;
  f.addItems(40);
  std::atomic<bool> release{false};
  // The first answers wait until the test has paused the run.
  f.network.answer = [&](const std::string& id, const std::string&, int) {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    return offerAnswer(id, {"http://p/" + id + ".jpg"});
  };
  ASSERT_EQ(f.run->StartRun(f.outPath()), GenerationRun::StartResult::kStarted);
  f.run->PauseOrContinue();
  EXPECT_EQ(f.frontEnd.pauseCaption, "继续");
  EXPECT_TRUE(f.run->paused());
  release = true;
  // Time for the answers let go to reach the pause; slower in a sanitizer build.
  std::this_thread::sleep_for(test::scaled(200ms));
  const size_t heldLines = f.frontEnd.logCopy().size();
  const size_t heldFetches = f.network.fetchCount();
  std::this_thread::sleep_for(test::scaled(200ms));
  // Nothing moves while paused: no line, no fetch.
  EXPECT_EQ(f.frontEnd.logCopy().size(), heldLines);
  EXPECT_EQ(f.network.fetchCount(), heldFetches);
  EXPECT_TRUE(f.run->running());

  f.run->StopRun();
  const size_t linesAtStop = f.frontEnd.logCopy().size();
  EXPECT_FALSE(f.run->running());
  f.run->join();
  EXPECT_EQ(f.frontEnd.logCopy().size(), linesAtStop);
  EXPECT_FALSE(std::filesystem::exists(f.outPath()));
  EXPECT_TRUE(f.frontEnd.completions.empty());
  EXPECT_TRUE(f.run->lastRunStopped());
  // The caption is left as it was; the window is usable again.
  EXPECT_EQ(f.frontEnd.pauseCaption, "继续");
  EXPECT_EQ(f.frontEnd.controls.back(), RunControlStates::idle());
  EXPECT_EQ(f.list.rowCount(), 40);
  EXPECT_TRUE(f.list.collectedRows().empty());

  // A later run starts afresh and runs to its end.
  f.network.answer = [](const std::string& id, const std::string&, int) { return offerAnswer(id); };
  f.startAndJoin();
  EXPECT_EQ(f.frontEnd.pauseCaption, "暂停");
  ASSERT_EQ(f.frontEnd.completions.size(), 1u);
  EXPECT_EQ(f.frontEnd.completions[0].success, 40);
  EXPECT_EQ(f.list.rowCount(), 0);
}

TEST(RunControlTest, StopAbortsTransfersInFlight) {
  RunFixture f;
  f.addItems(10);
  std::atomic<int> waiting{0};
  // Every answer hangs until its transfer is cancelled.
  f.network.answer = [](const std::string&, const std::string&, int) { return std::string(); };
  RunServices services = f.network.services();
  services.fetch = [&](const std::string&, CancelToken& cancel) {
    ++waiting;
    while (!cancel.cancelled()) std::this_thread::sleep_for(1ms);
    return std::string();
  };
  f.run = std::make_unique<GenerationRun>(f.list, f.pool, f.settings, f.frontEnd, services);
  ASSERT_EQ(f.run->StartRun(f.outPath()), GenerationRun::StartResult::kStarted);
  while (waiting.load() < 5) std::this_thread::sleep_for(1ms);
  const size_t lines = f.frontEnd.logCopy().size();
  f.run->StopRun();
  f.run->join();
  EXPECT_EQ(f.frontEnd.logCopy().size(), lines);
  EXPECT_FALSE(std::filesystem::exists(f.outPath()));
  EXPECT_EQ(waiting.load(), 5) << "no worker went on to another item";
}

// A front end that presses "停止" from inside one of its own calls (on a worker thread).
class StoppingFrontEnd : public RecordingFrontEnd {
 public:
  void appendLog(const std::string& text) override {
    RecordingFrontEnd::appendLog(text);
    if (text.find("开始下载 第：") != std::string::npos && run != nullptr) run->StopRun();
  }
  GenerationRun* run = nullptr;
};

TEST(RunControlTest, StopFromInsideAFrontEndCall) {
  test::TempDir dir;
  ItemList list;
  for (int i = 1; i <= 10; ++i) list.appendItem({"t", "", "u", std::to_string(i)});
  StoppingFrontEnd frontEnd;
  Settings settings;
  FakeNetwork network;
  const CredentialPool pool = poolOf(1);
  GenerationRun run(list, pool, settings, frontEnd, network.services());
  frontEnd.run = &run;
  ASSERT_EQ(run.StartRun(dir.file("p.csv")), GenerationRun::StartResult::kStarted);
  run.join();
  EXPECT_TRUE(run.lastRunStopped());
  EXPECT_FALSE(std::filesystem::exists(dir.file("p.csv")));
  EXPECT_EQ(frontEnd.countContaining(" 下载完成！"), 0u);
  EXPECT_EQ(frontEnd.controls.back(), RunControlStates::idle());
}

TEST(RunPictures, APictureThatMayStillComeKeepsTheOfferQueued) {
  RunFixture f;
  f.addItems(4);
  f.network.answer = [](const std::string& id, const std::string&, int) {
    return offerAnswer(id, {"http://p/" + id + "/1.jpg", "http://p/" + id + "/2.jpg"});
  };
  // Offer 2: its second picture times out; offer 3: its host has lost one picture (404);
  // offer 4: a 503.
  f.network.downloadResult = [](const std::string& url, CancelToken&) {
    DownloadResult r;
    if (url == "http://p/2/2.jpg") {
      r.outcome = DownloadOutcome::kPassing;
    } else if (url == "http://p/3/1.jpg") {
      r.outcome = DownloadOutcome::kGone;
      r.status = 404;
    } else if (url.starts_with("http://p/4/")) {
      r.outcome = DownloadOutcome::kPassing;
      r.status = 503;
    } else {
      r.outcome = DownloadOutcome::kOk;
      r.status = 200;
      r.body = "\xFF\xD8jpg";
    }
    return r;
  };
  f.startAndJoin();
  EXPECT_EQ(rowsById(f.packageText()), (std::map<std::string, int>{{"1", 1}, {"3", 1}}));
  EXPECT_EQ(f.listIds(), (std::vector<std::string>{"2", "4"}));
  for (const char* counter : {"2/4", "4/4"}) {
    EXPECT_EQ(f.frontEnd.countContaining(std::string(" 第：") + counter +
                                         " 个宝贝 主图下载不完整，已留在列表中等待重试！\r\n"),
              1u);
    EXPECT_EQ(f.frontEnd.countContaining(std::string(" 第：") + counter + " 个宝贝 下载完成！\r\n"),
              0u);
  }
  const RunSummary s = f.frontEnd.completions.at(0);
  EXPECT_EQ(s.total, 4);
  EXPECT_EQ(s.success, 2);
  EXPECT_EQ(s.failure, 2);
  // Every item still counts as done for the progress.
  EXPECT_EQ(f.frontEnd.progress.size(), 4u);
}

// Every file below a folder, as paths relative to it.
std::set<std::string> filesBelow(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file()) out.insert(e.path().string().substr(folder.size() + 1));
  }
  return out;
}

// A package made again into the same place: the folder then holds what the new package names,
// and what the old one named for an offer that is still queued (its old row is all it has); the
// replaced package's other pictures go.
TEST(RunPictures, ARemadePackageLeavesTheFolderAsItNamesIt) {
  RunFixture f;
  f.settings.downloadDescImages = true;
  f.addItems(3);
  bool secondRun = false;
  f.network.answer = [&](const std::string& id, const std::string&, int) {
    // In the second run offer 3's answer fails: it stays queued with its old row's pictures.
    if (secondRun && id == "3") return std::string();
    return offerAnswer(id, {"http://p/" + id + "/1.jpg", "http://p/" + id + "/2.jpg"},
                       "<img src=\"http://d/" + id + ".jpg\"><img src=\"http://d/shared.jpg\">");
  };
  f.startAndJoin();
  const std::string folder = f.dir.path() + "/pack";
  const std::set<std::string> first = filesBelow(folder);
  EXPECT_EQ(first.size(), 3u * 2 + 3u * 2);  // main pictures, and each offer's two in its folder
  const std::vector<PackagedPictures> firstPackage = readPackagePictures(f.outPath());
  ASSERT_EQ(firstPackage.size(), 3u);
  std::set<std::string> named;
  for (const auto& row : firstPackage) {
    EXPECT_EQ(row.files.size(), 4u) << row.offerId;
    for (const auto& file : row.files) named.insert(file.substr(folder.size() + 1));
  }
  EXPECT_EQ(named, first);

  secondRun = true;
  f.list.removeAll();
  f.addItems(3);
  f.startAndJoin();
  EXPECT_EQ(f.listIds(), std::vector<std::string>{"3"});
  std::set<std::string> expected;
  for (const auto& row : readPackagePictures(f.outPath())) {
    for (const auto& file : row.files) expected.insert(file.substr(folder.size() + 1));
  }
  for (const auto& row : firstPackage) {
    if (row.offerId != "3") continue;
    for (const auto& file : row.files) expected.insert(file.substr(folder.size() + 1));
  }
  EXPECT_EQ(expected.size(), 2u * 2 + 2u * 2 + 4u);
  EXPECT_EQ(filesBelow(folder), expected);
}

TEST(RunRobustness, AFileSystemErrorInAnOfferEndsNoRun) {
  // Each would have thrown out of a worker and ended the process: a description folder name over
  // the file-system limit, and a symlink loop where the folder should be.
  std::string longTitle;
  for (int i = 0; i < 100; ++i) longTitle += "裙";
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    RunFixture f;
    f.settings.downloadDescImages = true;
    f.addItems(2);
    const std::string title = loop ? std::string("Loop") : longTitle;
    f.network.answer = [title](const std::string& id, const std::string&, int) {
      std::string xml = offerAnswer(id, {"http://p/" + id + ".jpg"},
                                    "<p><img src=\"http://d/" + id + ".png\"></p>");
      const std::string subject = "<subject>T" + id + "</subject>";
      return xml.replace(xml.find(subject), subject.size(), "<subject>" + title + "</subject>");
    };
    if (loop) {
      std::filesystem::create_directories(f.dir.path() + "/pack");
      std::filesystem::create_symlink(f.dir.path() + "/pack/Loop", f.dir.path() + "/pack/Loop");
    }
    f.startAndJoin();
    const RunSummary s = f.frontEnd.completions.at(0);
    EXPECT_EQ(s.success, 2);
    EXPECT_TRUE(s.packageWritten);
    const std::string package = f.packageText();
    // The description picture is local when its folder could be made, remote otherwise.
    EXPECT_EQ(package.find("http://d/1.png") != std::string::npos, loop);
  }
}

TEST(RunConcurrency, EveryItemExactlyOnceWithPicturesAndDescriptions) {
  RunFixture f(3);
  f.settings.downloadDescImages = true;
  f.addItems(60);
  f.network.answer = [](const std::string& id, const std::string&, int call) {
    // Every third offer needs a retry; every seventh never gets an answer.
    const int n = std::stoi(id);
    if (n % 7 == 0) return std::string();
    if (n % 3 == 0 && call == 1) return kErrorAnswer;
    return offerAnswer(id, {"http://p/" + id + "/1.jpg", "http://p/" + id + "/2.jpg"},
                       "<p><img src=\"http://d/" + id + ".png\"></p>");
  };
  f.network.download = [](const std::string& url, CancelToken&) {
    return url.ends_with(".png") ? std::string("\x89PNG") : std::string("\xFF\xD8jpg");
  };
  f.startAndJoin();
  const auto rows = rowsById(f.packageText());
  std::map<std::string, int> expected;
  std::vector<std::string> failed;
  for (int n = 1; n <= 60; ++n) {
    if (n % 7 == 0) {
      failed.push_back(std::to_string(n));
    } else {
      expected[std::to_string(n)] = 1;
    }
  }
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(f.listIds(), failed);
  const RunSummary s = f.frontEnd.completions.at(0);
  EXPECT_EQ(s.success + s.failure, s.total);
  EXPECT_EQ(s.failure, static_cast<int>(failed.size()));
  // Two main pictures per collected offer, one description picture in its own folder.
  size_t tbi = 0;
  size_t png = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(f.dir.path() + "/pack")) {
    tbi += entry.path().extension() == ".tbi";
    png += entry.path().extension() == ".png";
  }
  EXPECT_EQ(tbi, 2 * expected.size());
  EXPECT_EQ(png, expected.size());
  EXPECT_EQ(f.network.downloads.load(), static_cast<int>(3 * expected.size()));
}

// An offer with its own title, retail price and one description picture.
std::string ruledAnswer(const std::string& subject, const std::string& retail,
                        const std::string& id) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
         "<toReturn><subject><![CDATA[" +
         subject + "]]></subject><amount>5</amount><retailPrice><amount>" + retail +
         "</amount></retailPrice><details><![CDATA[<img src=\"http://d/" + id +
         ".png\">]]></details></toReturn></result></Result></Response></Responses></rsp>";
}

// The row of an offer in a Taobao package, from its title cell to the end of its line.
std::string rowOf(const std::string& package, const std::string& id) {
  const size_t at = package.find("," + id + ",0,2,");
  if (at == std::string::npos) return "";
  const size_t start = package.rfind("\r\n", at);
  return package.substr(start + 2, package.find("\r\n", at) - start - 2);
}

TEST(RunRules, TitlesAndPricesInTheWrittenPackage) {
  const std::string a54(54, 'a');
  struct Case {
    const char* id;
    std::string subject;
    std::string retail;
    std::string titleCell;  // as the package file holds it
    std::string priceCell;
  };
  // Rules: "包邮 " before, "X" → "|*|", "Q" → a quote, "DEL" → nothing, cut to 60 GBK bytes;
  // prices × 2 + 0.5.
  const Case cases[] = {
      {"1", "T1", "9.9", "\"包邮 T1\"", "20.30"},
      // 5 + 54 bytes, then a two-byte character across byte 60: the cut leaves it out whole.
      {"2", a54 + "中文", "1.00", "\"包邮 " + a54 + "\"", "2.50"},
      {"3", "aXb", "0.0000", "\"包邮 a   b\"", "0.5000"},
      {"4", "Q\"Q", "abc", "\"包邮 \"\"\"\"\"\"\"", "abc"},
      // The rules would leave no title: the offer keeps its own.
      {"5", "DEL", "", "\"DEL\"", ""},
  };
  RunFixture f;
  f.settings.downloadDescImages = true;
  PackageRules rules;
  rules.titlePrefix = "包邮 ";
  rules.titleReplacements = {{"X", "|*|"}, {"Q", "\""}, {"包邮 DEL", ""}};
  rules.titleCut = true;
  rules.priceFactor = 2;
  rules.priceAddend = 0.5;
  f.run->setPackageRules(rules);
  std::map<std::string, std::string> subjects;
  for (const Case& c : cases) {
    f.list.appendItem({"t", "1", "u", c.id});
    subjects[c.id] = ruledAnswer(c.subject, c.retail, c.id);
  }
  // An offer the gateway does not know has no title: a prefix must not make it a row.
  f.list.appendItem({"t", "1", "u", "6"});
  subjects["6"] = ruledAnswer("", "1", "6");
  f.network.answer = [&](const std::string& id, const std::string&, int) { return subjects[id]; };
  f.startAndJoin();

  const std::string package = f.packageText();
  for (const Case& c : cases) {
    const std::string row = rowOf(package, c.id);
    EXPECT_FALSE(row.empty()) << c.id;
    EXPECT_TRUE(row.starts_with(c.titleCell + ",")) << c.id << ": " << row;
    // The price cell is column 8, after six cells that hold no comma here.
    size_t at = 0;
    for (int i = 0; i < 7; ++i) at = row.find(',', at) + 1;
    EXPECT_EQ(row.substr(at, row.find(',', at) - at), c.priceCell) << c.id;
    // The description picture's folder is named after the offer's own title.
    EXPECT_TRUE(
        std::filesystem::is_directory(f.dir.path() + "/pack/" + descriptionFolderName(c.subject)))
        << c.id;
  }
  EXPECT_EQ(rowOf(package, "6"), "");
  EXPECT_EQ(f.listIds(), std::vector<std::string>{"6"});
  EXPECT_EQ(f.frontEnd.countContaining(" 个宝贝 价格不是数字，未按规则改价：【abc】\r\n"), 1u);
  EXPECT_EQ(f.frontEnd.countContaining("个宝贝 标题按规则改后为空，保留原标题！"), 1u);
}

TEST(RunRules, RulesOffWriteWhatTheOffersGive) {
  // Rules set back to the defaults: no price is reformatted ("12.5" is no "12.50"), a price that
  // is no number goes unmentioned, and the title is the offer's own.
  RunFixture f;
  PackageRules rules;
  rules.priceFactor = 3;
  rules.titlePrefix = "x";
  f.run->setPackageRules(rules);
  f.run->setPackageRules(PackageRules{});
  f.addItems(3);
  f.network.answer = [](const std::string& id, const std::string&, int) {
    return ruledAnswer("T" + id + " *", id == "2" ? "abc" : "12.5", id);
  };
  f.startAndJoin();
  const std::string package = f.packageText();
  for (const char* id : {"1", "2", "3"}) {
    const std::string price = std::string(id) == "2" ? "abc" : "12.5";
    EXPECT_TRUE(
        rowOf(package, id)
            .starts_with("\"T" + std::string(id) + "  \",,\"\",1,\"\",\"\",1," + price + ","))
        << rowOf(package, id);
  }
  EXPECT_EQ(f.frontEnd.countContaining("价格不是数字"), 0u);
}

}  // namespace
}  // namespace tessavo

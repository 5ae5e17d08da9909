#include "package/GenerationRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>

#include "itemlist/ItemList.h"
#include "openapi/CredentialPool.h"
#include "openapi/OfferRequest.h"
#include "openapi/XmlDocument.h"
#include "package/AssistantPackage.h"
#include "package/Description.h"
#include "package/ImageFetch.h"
#include "package/OfferRecord.h"
#include "package/PriceTitleRules.h"
#include "settings/Settings.h"
#include "sources/OfferAnswer.h"
#include "text/FileIO.h"
#include "text/Text.h"
#include "web/DownloadBytes.h"
#include "web/InetClient.h"
#include "web/RegexMatcher.h"
#include "web/Transport.h"

namespace tessavo {
namespace {

// Pictures are many and small: no sync as for a document, but a replacement all the same. A
// description picture keeps its name from run to run, and the package of an earlier run names
// it: writing over it in place, a kill or a full disk would leave that package a cut picture.
// `folderWasThere`: the run writes into a picture folder an earlier run filled, where most names
// are taken, often by the very bytes.
bool writePictureFile(const std::string& path, std::string_view bytes, std::string& error,
                      bool folderWasThere) {
  return writeFileReplacing(path, bytes, error, folderWasThere);
}

int packageTypeOf(const Settings& settings) {
  const int type = settings.packageType.load();
  return type == kPackageTypeAlizhuli || type == kPackageTypeAssistant ? type : kPackageTypeTaobao;
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

RunServices defaultRunServices(const DeploySettings& deploy) {
  RunServices services;
  const std::string gateway = deploy.gatewayHost;
  services.offerUrl = [gateway](const std::string& offerId, const ApiCredential& credential) {
    return BuildOfferUrl(offerId, credential.appKey, credential.appSecret, gateway);
  };
  const TransportOptions transport = TransportOptions::fromDeploy(deploy);
  services.fetch = [transport](const std::string& url, CancelToken& cancel) {
    const InetClient client(transport, &cancel);
    InetRequest request;
    request.url = url;
    FetchAnswer answer;
    answer.body = client.Fetch(request);
    answer.error = request.error;
    return answer;
  };
  services.download = [transport](const std::string& url, const std::string& headers,
                                  CancelToken& cancel) {
    return DownloadPicture(url, transport, &cancel, headers);
  };
  return services;
}

GenerationRun::GenerationRun(ItemList& list, const CredentialPool& pool, const Settings& settings,
                             RunFrontEnd& frontEnd, RunServices services)
    : list_(list),
      pool_(pool),
      settings_(settings),
      frontEnd_(frontEnd),
      services_(std::move(services)) {}

GenerationRun::~GenerationRun() {
  if (running()) StopRun();
  joinWorkers();
}

void GenerationRun::setOfferSource(std::shared_ptr<OfferSource> source) {
  std::lock_guard lock(stateLock_);
  nextSource_ = std::move(source);
}

void GenerationRun::setPackageRules(const PackageRules& rules) {
  std::lock_guard lock(stateLock_);
  nextRules_ = rules;
}

GenerationRun::StartResult GenerationRun::StartRun(const std::string& outputPath) {
  if (running()) return StartResult::kAlreadyRunning;
  const int rows = list_.rowCount();
  if (rows == 0) return StartResult::kEmptyList;
  if (outputPath.empty()) {
    frontEnd_.showMessage(kRunEmptySavePathMessage, kRunMessageCaption);
    return StartResult::kNoSavePath;
  }
  // The limit is on the offers the run would fetch: duplicates and rows without an id go first.
  if (list_.offerCount() > kRunMaxItems) {
    frontEnd_.showMessage(kRunTooManyItemsMessage, kRunMessageCaption);
    return StartResult::kTooManyItems;
  }
  std::shared_ptr<OfferSource> source;
  {
    std::lock_guard lock(stateLock_);
    source = nextSource_;
  }
  // Without a credential every fetch would fail and the retries would never end. Other sources
  // need none.
  if (!source && pool_.empty()) {
    frontEnd_.showMessage(kRunNoCredentialsMessage, kRunMessageCaption);
    return StartResult::kNoCredentials;
  }

  // The workers of an earlier run have ended or are ending (stopped); none may outlive the reset.
  joinWorkers();
  control_.reset();

  outputPath_ = absolutePath(outputPath);
  imageFolder_ = imageFolderPath(outputPath_);
  while (imageFolder_.size() > 1 && imageFolder_.back() == '/') imageFolder_.pop_back();
  std::string error;
  // A package that could never be written is refused now, not after every offer was downloaded.
  if (!checkSavePathLength(outputPath_, error)) {
    frontEnd_.showMessage("保存路径过长：" + outputPath_ + "（" + error + "）", kRunMessageCaption);
    return StartResult::kBadSavePath;
  }
  struct stat folderBefore {};
  pictureFolderWasThere_ =
      ::stat(imageFolder_.c_str(), &folderBefore) == 0 && S_ISDIR(folderBefore.st_mode);
  // Checked before the list changes, so a refusal leaves everything as it was.
  if (!createImageFolder(outputPath_, error)) {
    frontEnd_.showMessage("无法创建图片文件夹：" + imageFolder_ + "（" + error + "）",
                          kRunMessageCaption);
    return StartResult::kFolderFailed;
  }

  list_.removeRowsWithoutId();
  const int total = list_.rowCount();
  frontEnd_.appendLog(logTimeNow() + "  去除空ID宝贝【实际宝贝数量为" + std::to_string(total) +
                      "  个宝贝】\r\n");
  // The same offer twice would make two rows of one offer.
  const int duplicates = list_.removeDuplicateIds();
  if (duplicates > 0) {
    frontEnd_.appendLog(logTimeNow() + "  去除重复宝贝【" + std::to_string(duplicates) +
                        "  个宝贝】\r\n");
  }
  const int runTotal = list_.rowCount();
  list_.refreshCountLabel();
  list_.clearCollected();
  writer_.reset();
  {
    std::lock_guard lock(runLock_);
    total_ = runTotal;
    cursor_ = 0;
    finishedWorkers_ = 0;
    itemsDone_ = 0;
    draining_ = false;
    verificationsInRow_ = 0;
    verificationPause_ = false;
  }
  {
    std::lock_guard lock(stateLock_);
    running_ = true;
    lastStopped_ = false;
    summary_ = RunSummary{};
    // The workers start below and only read these: no lock needed while the run goes on.
    runRules_ = nextRules_;
    runSource_ = source ? std::move(source)
                        : std::make_shared<ApiOfferSource>(pool_, services_.offerUrl,
                                                           services_.fetch);
  }
  // The controls change before the workers start: with nothing to do the last worker may finish
  // at once, and its idle states must come last.
  frontEnd_.setPauseCaption("暂停");
  frontEnd_.setRunControls(RunControlStates::running());
  std::lock_guard lock(workersLock_);
  for (int n = 1; n <= kRunWorkerCount; ++n) workers_.emplace_back([this, n] { runWorker(n); });
  return StartResult::kStarted;
}

void GenerationRun::PauseOrContinue() {
  if (!running()) return;
  if (!control_.paused()) {
    control_.pause();
    frontEnd_.setPauseCaption("继续");
  } else {
    control_.resume();
    frontEnd_.setPauseCaption("暂停");
  }
}

void GenerationRun::StopRun() {
  {
    std::lock_guard lock(stateLock_);
    if (!running_) return;
  }
  // After this returns no worker logs, writes or adds a row; transfers in flight are aborted.
  control_.stop();
  bool wasRunning = false;
  {
    std::lock_guard lock(stateLock_);
    wasRunning = running_;
    running_ = false;
    // Two stops can meet (two workers' callbacks at once): the one that comes second must not
    // undo what the first one recorded.
    if (wasRunning) lastStopped_ = true;
  }
  stateChanged_.notify_all();
  if (!wasRunning) return;  // the last worker finished the run in the meantime
  list_.clearCollected();
  frontEnd_.setRunControls(RunControlStates::idle());
}

void GenerationRun::FinishEarly() {
  if (!running()) return;
  {
    std::lock_guard lock(runLock_);
    draining_ = true;
    verificationPause_ = false;
  }
  if (control_.paused()) {
    control_.resume();
    frontEnd_.setPauseCaption("暂停");
  }
}

bool GenerationRun::pausedForVerification() const {
  std::lock_guard lock(const_cast<std::mutex&>(runLock_));
  return verificationPause_;
}

void GenerationRun::noteVerification(bool verification) {
  bool pauseNow = false;
  {
    std::lock_guard lock(runLock_);
    if (!verification) {
      verificationsInRow_ = 0;
      return;
    }
    if (++verificationsInRow_ >= kRunVerificationPauseAfter && !verificationPause_ &&
        !draining_) {
      verificationPause_ = true;
      verificationsInRow_ = 0;
      pauseNow = true;
    }
  }
  if (!pauseNow) return;
  // The same state as the pause button: the workers hold before their next step.
  control_.perform([&] {
    control_.pause();
    frontEnd_.setPauseCaption("继续");
    frontEnd_.verificationRequired(kRunVerificationGuidance);
  });
}

bool GenerationRun::running() const {
  std::lock_guard lock(stateLock_);
  return running_;
}

bool GenerationRun::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(stateLock_);
  return stateChanged_.wait_for(lock, timeout, [this] { return !running_; });
}

void GenerationRun::join() {
  {
    std::unique_lock lock(stateLock_);
    stateChanged_.wait(lock, [this] { return !running_; });
  }
  joinWorkers();
}

void GenerationRun::joinWorkers() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(workersLock_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) {
    // A front end that starts or ends a run from inside one of its calls runs on a worker; that
    // worker has nothing left to do but return.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else if (t.joinable()) {
      t.join();
    }
  }
}

RunSummary GenerationRun::lastSummary() const {
  std::lock_guard lock(stateLock_);
  return summary_;
}

bool GenerationRun::lastRunStopped() const {
  std::lock_guard lock(stateLock_);
  return lastStopped_;
}

void GenerationRun::log(const std::string& text) {
  control_.perform([&] { frontEnd_.appendLog(text); });
}

void GenerationRun::runWorker(int workerNumber) {
  XmlDocument document;
  RegexMatcher imageMatcher;
  int sourceState = 0;
  int itemNumber = 0;
  for (;;) {
    if (!control_.proceed()) break;
    int claimed = 0;
    {
      std::lock_guard lock(runLock_);
      if (cursor_ >= total_ || draining_) break;
      claimed = ++cursor_;
    }
    itemNumber = claimed;
    // Nothing an offer does may end the process: the offer fails, the run goes on.
    try {
      processItem(workerNumber, itemNumber, sourceState, document, imageMatcher);
    } catch (const std::exception& e) {
      log(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" +
          std::to_string(itemNumber) + "/" + std::to_string(total_) + " 个宝贝 处理出错：" +
          e.what() + "\r\n");
    }
  }
  // The per-thread transfer handles go with the thread; release them now, while the run's
  // token is certainly alive.
  releaseThreadTransfers();
  bool last = false;
  {
    std::lock_guard lock(runLock_);
    last = ++finishedWorkers_ == kRunWorkerCount;
  }
  if (last && !control_.stopped()) finishRun(workerNumber, itemNumber);
}

void GenerationRun::processItem(int workerNumber, int itemNumber, int& sourceState,
                                XmlDocument& document, RegexMatcher& imageMatcher) {
  const std::string worker = "线程：" + std::to_string(workerNumber);
  const std::string counter = std::to_string(itemNumber) + "/" + std::to_string(total_);

  const std::string id = list_.field(itemNumber - 1, kIdColumn);
  const std::string title = list_.field(itemNumber - 1, kTitleColumn);
  log(logTimeNow() + worker + "  开始下载 第：" + counter + " 个宝贝:" + title + "\r\n");

  OfferFetchContext fetch;
  fetch.workerNumber = workerNumber;
  fetch.itemNumber = itemNumber;
  fetch.total = total_;
  fetch.offerId = id;
  fetch.rowUrl = list_.field(itemNumber - 1, kUrlColumn);
  fetch.workerState = &sourceState;
  fetch.cancel = &control_.cancelToken();
  fetch.log = [this](const std::string& text) { log(text); };
  fetch.proceed = [this] { return control_.proceed(); };
  const OfferFetchResult fetched = runSource_->fetch(fetch, document);
  if (fetched.status == OfferFetchStatus::kStopped || !control_.proceed()) return;
  noteVerification(fetched.status == OfferFetchStatus::kVerification);
  const auto itemDone = [&] {
    control_.perform([&] {
      int done = 0;
      {
        std::lock_guard lock(runLock_);
        done = ++itemsDone_;
      }
      frontEnd_.itemDone(done, total_);
    });
  };
  if (fetched.status != OfferFetchStatus::kLoaded) {
    // No record to read: the offer makes no row and stays queued for another run.
    log(logTimeNow() + worker + "  第" + std::to_string(itemNumber) + "个宝贝：" +
        fetched.reason + "\r\n");
    log(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" + counter +
        " 个宝贝 下载完成！\r\n");
    itemDone();
    return;
  }

  log(logTimeNow() + worker + "  开始获取 第：" + counter + " 个宝贝   基本信息！\r\n");
  // The Assistant's own layout is written from the offer's structure, read before the steps
  // below consume the answer.
  const int packageType = packageTypeOf(settings_);
  OfferData offerData;
  if (packageType == kPackageTypeAssistant) offerData = readOfferData(document);
  std::vector<std::string> unreadPrices;
  OfferRecord record = ReadOfferRecord(document, packageType, id, runRules_, &unreadPrices);
  log(logTimeNow() + worker + "  获取成功 第：" + counter + " 个宝贝   基本信息！\r\n");
  if (!unreadPrices.empty()) {
    std::string prices;
    for (const std::string& price : unreadPrices) {
      if (!prices.empty()) prices += "、";
      // A line break from the answer would split the log line.
      prices += "【" + replaceAll(replaceAll(price, "\r", " "), "\n", " ") + "】";
    }
    log(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" + counter +
        " 个宝贝 价格不是数字，未按规则改价：" + prices + "\r\n");
  }
  if (!control_.proceed()) return;
  // An offer without a title makes no row: nothing of it is downloaded, and the user is told.
  if (record.subject.empty()) {
    log(logTimeNow() + worker + "  第" + std::to_string(itemNumber) +
        "个宝贝没有标题，未加入数据包\r\n");
    log(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" + counter +
        " 个宝贝 下载完成！\r\n");
    itemDone();
    return;
  }

  ItemContext context;
  context.workerNumber = workerNumber;
  context.itemNumber = itemNumber;
  context.total = total_;
  context.imageFolder = imageFolder_;
  // Every picture of the offer, main, colour and description ones, as its source asks for them.
  context.download = [this, headers = runSource_->pictureHeaders(fetch)](
                         const std::string& url) -> DownloadResult {
    return services_.download(url, headers, control_.cancelToken());
  };
  context.log = [this](const std::string& text) { log(text); };
  context.writeFile = [this](const std::string& path, std::string_view bytes,
                             std::string& error) {
    bool written = false;
    error = "运行已停止";
    control_.perform(
        [&] { written = writePictureFile(path, bytes, error, pictureFolderWasThere_); });
    return written;
  };
  context.makeFolder = [this](const std::string& path) {
    bool made = false;
    control_.perform([&] {
      std::string error;
      made = makeDirectories(path, error);
    });
    return made;
  };
  context.proceed = [this] { return control_.proceed(); };

  ProcessDescription(context, settings_, imageMatcher, record, document);
  if (!control_.proceed()) return;
  MainImagesOutcome pictures = FetchMainImages(context, record, document, packageType);
  if (pictures == MainImagesOutcome::kComplete && packageType == kPackageTypeAssistant) {
    pictures = PrepareAssistantRow(context, record, offerData, runRules_);
  }
  if (pictures == MainImagesOutcome::kStopped || !control_.proceed()) return;

  if (pictures == MainImagesOutcome::kIncomplete) {
    // A row without the pictures that may still come would dequeue the offer for good.
    log(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" + counter +
        " 个宝贝 主图下载不完整，已留在列表中等待重试！\r\n");
  } else {
    // Pictures and folders are named after the offer's own title by now; only the package's
    // title cell gets the user's title. An empty title means the offer makes no row, so a
    // prefix must not give it one.
    if (runRules_.titleOn() && !record.subject.empty()) {
      std::string title = applyTitleRules(record.subject, runRules_);
      if (title.empty()) {
        log(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" + counter +
            " 个宝贝 标题按规则改后为空，保留原标题！\r\n");
      } else {
        record.subject = std::move(title);
      }
    }
    control_.perform([&] { AddPackageRow(writer_, record, packageType, itemNumber, &list_); });
    log(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" + counter +
        " 个宝贝 下载完成！\r\n");
  }
  itemDone();
}

// Once the new package is in place: the pictures the replaced package named that neither the new
// package names nor an offer still queued needs (its old row stays its only row until it is
// collected) are removed, so a package re-made again and again does not pile up pictures. Only
// files the old package named are touched, and never one the new package names.
void GenerationRun::removeReplacedPictures(const std::vector<PackagedPictures>& before) {
  if (before.empty()) return;
  std::set<std::string> keep;
  for (const PackagedPictures& row : readPackagePictures(outputPath_)) {
    keep.insert(row.files.begin(), row.files.end());
  }
  std::set<std::string> queued;
  for (int i = 0; i < list_.rowCount(); ++i) queued.insert(list_.field(i, kIdColumn));
  for (const PackagedPictures& row : before) {
    if (queued.count(row.offerId) != 0) keep.insert(row.files.begin(), row.files.end());
  }
  std::set<std::string> folders;
  for (const PackagedPictures& row : before) {
    for (const std::string& file : row.files) {
      if (keep.count(file) != 0) continue;
      if (::unlink(file.c_str()) == 0) {
        const std::string folder = file.substr(0, file.rfind('/'));
        if (folder != imageFolder_) folders.insert(folder);
      }
    }
  }
  // A description folder left empty goes too; one that still holds anything stays.
  for (const std::string& folder : folders) ::rmdir(folder.c_str());
}

void GenerationRun::finishRun(int workerNumber, int itemNumber) {
  // One visible step: either all of it happens before a stop, or none of it.
  control_.perform([&] {
    RunSummary summary;
    summary.total = total_;
    summary.success = writer_.successCount();
    summary.failure = summary.total - summary.success;
    frontEnd_.appendLog(logTimeNow() + " 线程：" + std::to_string(workerNumber) + " 第：" +
                        std::to_string(itemNumber) + "/" + std::to_string(total_) +
                        " 个宝贝 下载完成！成功： " + std::to_string(summary.success) + " 失败：" +
                        std::to_string(summary.failure) + " 正在写文件...\r\n");
    {
      std::lock_guard lock(runLock_);
      summary.verificationStop = draining_;
    }
    if (summary.success == 0) {
      // A file of headers only would pass for a package; the list stays as it was.
      frontEnd_.appendLog(logTimeNow() + " 没有宝贝可写入数据包，未写文件！\r\n");
      summary.packageWritten = false;
    } else {
      // What the package being replaced names, read before it goes.
      const std::vector<PackagedPictures> before = readPackagePictures(outputPath_);
      summary.packageWritten =
          WritePackage(writer_, packageTypeOf(settings_), outputPath_, &frontEnd_);
      if (summary.packageWritten) {
        list_.removeCollected();
        removeReplacedPictures(before);
      }
    }
    if (!summary.packageWritten) {
      // No package: every row stays queued for the next run.
      list_.clearCollected();
    }
    {
      std::lock_guard lock(stateLock_);
      summary_ = summary;
      running_ = false;
    }
    frontEnd_.showCompletion(summary);
    frontEnd_.setRunControls(RunControlStates::idle());
  });
  stateChanged_.notify_all();
}

}  // namespace tessavo

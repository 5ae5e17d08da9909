#pragma once
// A generation run: five workers share one cursor over the item list, fetch each offer from the
// Open API with credentials taken in turn from the pool, turn it into a package row with its
// pictures, and the worker that ends last writes the package. The run can be paused, continued
// and stopped from the front end's thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package/PackageWriter.h"
#include "package/RunControl.h"
#include "package/RunFrontEnd.h"
#include "settings/DeploySettings.h"
#include "settings/PackageRules.h"
#include "sources/ApiOfferSource.h"
#include "sources/OfferSource.h"
#include "web/DownloadBytes.h"

namespace tessavo {

class ItemList;
class CredentialPool;
class RegexMatcher;
class XmlDocument;
struct ApiCredential;
struct Settings;

inline constexpr int kRunWorkerCount = 5;
inline constexpr int kRunMaxItems = 1000;

inline constexpr const char* kRunEmptySavePathMessage = "请检查保存的文件名是否正确！";
inline constexpr const char* kRunTooManyItemsMessage =
    "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！";
inline constexpr const char* kRunNoCredentialsMessage = "预定信息 加载失败，请重新启动--";
inline constexpr const char* kRunMessageCaption = "提示";
inline constexpr const char* kRunVerificationGuidance = kVerificationGuidance;
// Verification pages in a row that pause the run: the site will not give more until the user
// has been to a browser.
inline constexpr int kRunVerificationPauseAfter = 3;

// How the workers reach the network. Each function may be called from several threads at once
// and must give up at once when the token is cancelled.
struct RunServices {
  // The signed offer.get address of an offer for a credential.
  std::function<std::string(const std::string& offerId, const ApiCredential& credential)> offerUrl;
  // A GET of an Open API address: the answer bytes, empty when the request failed (with why,
  // when the fetch can tell).
  std::function<FetchAnswer(const std::string& url, CancelToken& cancel)> fetch;
  // A plain download of a picture: the body, or how it failed (a passing failure keeps the offer
  // queued; a picture the host says is gone is left out). `headers` are the header lines the
  // offer's source asks its pictures to be fetched with ("" for the Open API).
  std::function<DownloadResult(const std::string& url, const std::string& headers,
                               CancelToken& cancel)>
      download;
};

// The real services: InetClient for the Open API, DownloadBytes for pictures, both through the
// deployment's proxy and time-out; the gateway host from the deployment.
RunServices defaultRunServices(const DeploySettings& deploy);

class GenerationRun {
 public:
  enum class StartResult {
    kStarted,
    kEmptyList,       // nothing happens, nothing is shown
    kNoSavePath,      // "请检查保存的文件名是否正确！"
    kTooManyItems,    // more than 1000 offers (distinct ids that are not empty)
    kNoCredentials,   // an empty pool: nothing could be fetched
    kBadSavePath,     // a name in the save path would be too long (a message says why)
    kFolderFailed,    // the picture folder could not be created (a message says why)
    kAlreadyRunning,  // one run at a time
  };

  // Everything given must outlive the run. The list's rows must not change while a run goes on
  // (the front end disables its list controls).
  GenerationRun(ItemList& list, const CredentialPool& pool, const Settings& settings,
                RunFrontEnd& frontEnd, RunServices services);
  // Stops a run still going on and waits for its workers.
  ~GenerationRun();
  GenerationRun(const GenerationRun&) = delete;
  GenerationRun& operator=(const GenerationRun&) = delete;

  // Where the offers of the runs that start from now on come from. Without one (or with nullptr)
  // they come from the Open API through the pool and the services given above.
  void setOfferSource(std::shared_ptr<OfferSource> source);

  // The user's price and title rules for the runs that start from now on (a run going on keeps
  // the rules it started with). Every rule is off until this is called.
  void setPackageRules(const PackageRules& rules);

  // The "生成数据包" button, with the text of the save path box.
  StartResult StartRun(const std::string& outputPath);
  // The pause button: holds the workers before their next step ("继续"), or lets them go on.
  void PauseOrContinue();
  // The "停止" button: ends the run at once. Nothing is written and nothing more is logged; the
  // list controls are enabled again.
  void StopRun();

  // True from a successful StartRun until the run has finished or been stopped.
  bool running() const;
  bool paused() const { return control_.paused(); }
  // Ends the run as a finished one, early: no worker claims another offer, a paused run goes on,
  // the offers under way end as they would, and the last worker writes what was collected, as
  // at the end of every run. The command line does this when the site asks for a verification.
  void FinishEarly();
  // True when the run paused itself because the site asked for verifications.
  bool pausedForVerification() const;

  // Waits until the run is no longer running, at most `timeout`; true when it is not.
  bool waitIdle(std::chrono::milliseconds timeout);
  // Waits for the run to end and for every worker thread to exit. Never from a front-end call.
  void join();

  // Figures of the last run that finished (not of a stopped one).
  RunSummary lastSummary() const;
  // True when the last run was ended by StopRun.
  bool lastRunStopped() const;

 private:
  void runWorker(int workerNumber);
  void processItem(int workerNumber, int itemNumber, int& sourceState, XmlDocument& document,
                   RegexMatcher& imageMatcher);
  void noteVerification(bool verification);
  void removeReplacedPictures(const std::vector<PackagedPictures>& before);
  void finishRun(int workerNumber, int itemNumber);
  void log(const std::string& text);
  void joinWorkers();

  ItemList& list_;
  const CredentialPool& pool_;
  const Settings& settings_;
  RunFrontEnd& frontEnd_;
  RunServices services_;

  RunControl control_;
  PackageWriter writer_;
  std::string outputPath_;   // absolute
  std::string imageFolder_;  // absolute, no trailing "/"
  bool pictureFolderWasThere_ = false;  // before this run: a re-run's names are mostly taken
  PackageRules runRules_;    // the rules of the run going on; read-only while it goes on
  std::shared_ptr<OfferSource> nextSource_;  // set by setOfferSource (under stateLock_)
  std::shared_ptr<OfferSource> runSource_;   // the source of the run going on

  // The shared cursor and the count of workers that have left their loop.
  std::mutex runLock_;
  int total_ = 0;
  int cursor_ = 0;
  int finishedWorkers_ = 0;
  int itemsDone_ = 0;
  bool draining_ = false;        // FinishEarly: no more claims
  int verificationsInRow_ = 0;   // verification pages since the last offer that loaded
  bool verificationPause_ = false;

  // Run state seen by the front end's thread.
  mutable std::mutex stateLock_;
  std::condition_variable stateChanged_;
  bool running_ = false;
  bool lastStopped_ = false;
  RunSummary summary_;
  PackageRules nextRules_;

  std::mutex workersLock_;
  std::vector<std::thread> workers_;
};

}  // namespace tessavo

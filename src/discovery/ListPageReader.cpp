#include "discovery/ListPageReader.h"

#include "discovery/PageLayouts.h"
#include "discovery/PageText.h"

namespace tessavo {
namespace {

void writeLog(const ReaderEnvironment& env, const std::string& text) {
  // One call per line, time text included, so lines of parallel readers never mix.
  env.log->appendLog(env.timeText() + text + "\r\n");
}

bool stopping(const ReaderEnvironment& env) { return env.stop && env.stop->cancelled(); }

}  // namespace

std::string completionLogText(int rowCount) {
  return "  宝贝下载完成 【共提取了：  " + std::to_string(rowCount) + "  个宝贝】";
}

void runListPageReader(const std::shared_ptr<ReaderJob>& job, int readerNumber,
                       const ReaderEnvironment& env) {
  const std::string thread = "  线程：" + std::to_string(readerNumber);
  PageLayoutReader layouts(env.layouts);
  if (env.pageSearchMs > 0) layouts.setTimeLimitMs(env.pageSearchMs);
  for (;;) {
    if (stopping(env)) return;
    const int page = job->takeNextPage();
    if (page == 0) return;
    const std::string address = pageAddress(*job, page);
    const FetchedPage fetched = fetchPage(*env.client, address);
    const std::string& text = fetched.text;
    // A fetch cut short by shutdown is no page result: end without reporting it.
    if (stopping(env)) return;
    writeLog(env, thread + "  正在读取宝贝列表 第：  " + std::to_string(page) + " /" +
                      std::to_string(job->pageCount) + " 页");

    const PageRows found = layouts.read(textBeforePager(text), env.hosts);
    if (!found.rows.empty()) env.list->appendItems(found.rows);
    writeLog(env, thread + "  读取成功，成功提取了：  " + std::to_string(env.list->rowCount()) +
                      "  个宝贝");
    env.list->refreshCountLabel();
    // A failed request, a page read only in part and a page of an unknown design must not pass
    // for an empty shop.
    if (!fetched.networkError.empty()) {
      writeLog(env, networkErrorLogText(fetched.networkError, address));
      if (env.trouble) env.trouble->networkErrors.fetch_add(1);
    } else if (found.layout == PageLayout::kNone && !found.cutShort &&
               isVerificationPage(fetched)) {
      writeLog(env, verificationLogText(address));
      if (env.trouble) env.trouble->verificationPages.fetch_add(1);
    } else if (text.empty()) {
      writeLog(env, thread + "  第 " + std::to_string(page) + " 页读取失败！");
    } else if (found.cutShort) {
      writeLog(env, thread + "  第 " + std::to_string(page) + " 页内容过大，只识别了部分宝贝！");
    } else if (found.idCountMismatch) {
      writeLog(env, thread + "  第 " + std::to_string(page) +
                        " 页未识别到宝贝列表，页面结构可能已改变！（宝贝 " +
                        std::to_string(found.itemCount) + " 个，编号 " +
                        std::to_string(found.idCount) + " 个）");
    } else if (found.layout == PageLayout::kNone) {
      writeLog(env, thread + "  第 " + std::to_string(page) +
                        " 页未识别到宝贝列表，页面结构可能已改变！");
    }

    // Whoever finishes the job's last page writes its one completion line; every other page
    // has written its own lines by then.
    if (job->pagesDone.fetch_add(1) + 1 == job->pageCount) {
      writeLog(env, completionLogText(env.list->rowCount()));
    }
  }
}

}  // namespace tessavo

#include "package/Description.h"

#include <string>
#include <vector>

#include "openapi/XmlDocument.h"
#include "package/OfferRecord.h"
#include "text/Codepage.h"
#include "text/Digest.h"
#include "text/Text.h"
#include "web/DownloadBytes.h"
#include "web/RegexMatcher.h"

namespace tessavo {
namespace {

constexpr const char* kDetailsPath = "rsp/Responses/Response/Result/result/toReturn/details";

struct Replacement {
  std::string_view find;
  std::string_view replaceWith;
};

// In this order: "&quot;" becomes two quotes first and is doubled again by the last rule.
constexpr Replacement kCleaningTable[] = {
    {"&quot;", "\"\""},   {",", "，"},          {"&lt;", "<"},        {"&gt;", ">"},
    {"&amp;nbsp;", " "},  {"&amp;ldquo;", "“"}, {"&amp;rdquo;", "”"}, {"&amp;hellip;", "…"},
    {"&amp;mdash;", "—"}, {"\r\n", ""},         {"\n", ""},           {"\"", "\"\""},
};

}  // namespace

std::string cleanDescription(std::string_view details) {
  std::string d(details);
  for (const Replacement& r : kCleaningTable) d = replaceAll(d, r.find, r.replaceWith);
  return d;
}

std::string descriptionFolderName(std::string_view subject) {
  std::string name(subject);
  for (std::string_view gone : {"/", "\\", ".", "%", " ", ":"}) name = replaceAll(name, gone, "");
  // A line break or tab would reach the path and, through the local reference, the one-line
  // description cell.
  std::erase_if(name, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  // The file system takes at most 255 bytes per name; cut before a character that would cross it.
  constexpr size_t kMaxNameBytes = 255;
  if (name.size() > kMaxNameBytes) {
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

std::string replaceWholeReference(std::string_view text, std::string_view reference,
                                  std::string_view replacement) {
  if (reference.empty()) return std::string(text);
  const auto endsAddress = [](char c) {
    return c == '"' || c == '\'' || c == '>' || c == ')' || c == ' ' || c == '\t' || c == '\r' ||
           c == '\n' || c == '\v' || c == '\f';
  };
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  size_t at = findIgnoreCase(text, reference, 0);
  while (at != std::string_view::npos) {
    const size_t end = at + reference.size();
    if (end == text.size() || endsAddress(text[end])) {
      out.append(text.substr(from, at - from));
      out.append(replacement);
      from = end;
      at = findIgnoreCase(text, reference, end);
    } else {
      at = findIgnoreCase(text, reference, at + 1);
    }
  }
  out.append(text.substr(from));
  return out;
}

std::string descriptionPictureName(std::string_view ref, std::string_view kind) {
  return md5ShortText(ref) + "." + std::string(kind);
}

std::string descriptionSniffAddress(std::string_view ref) {
  return "http://" + replaceAll(ref, "amp;", "");
}

std::string descriptionSaveAddress(std::string_view ref) {
  std::string encoded;
  bool any = false;
  for (size_t i = 0; i < ref.size();) {
    size_t length = 1;
    const char32_t cp = decodeUtf8At(ref, i, length);
    if (cp >= 0x4E00 && cp <= 0x9FA5) {
      encoded += percentEncodeBytes(utf8ToGbk(ref.substr(i, length)));
      any = true;
    } else {
      encoded.append(ref.substr(i, length));
    }
    i += length;
  }
  if (!any) return descriptionSniffAddress(ref);
  return "http://" + encoded;
}

std::string localPictureReference(std::string_view absolutePath) {
  return "file://" + replaceAll(absolutePath, "\"", "%22");
}

void runDescriptionPass(const ItemContext& context, const Settings& settings,
                        std::string_view subject, RegexMatcher& imageMatcher, const char* pattern,
                        bool background, std::string& d, DescriptionPassState* state) {
  DescriptionPassState own;
  if (state == nullptr) state = &own;
  imageMatcher.Compile(pattern);
  const int c = imageMatcher.Execute(d);
  if (c <= 0) return;
  // The matches come from the text as it was when the pass began.
  std::vector<std::string> refs;
  refs.reserve(static_cast<size_t>(c));
  for (int i = 1; i <= c; ++i) refs.push_back(imageMatcher.SubMatch(i, 1));

  const std::string folderPath = context.imageFolder + "/" + descriptionFolderName(subject);
  if (!state->folderMade) {
    context.makeFolder(folderPath);
    state->folderMade = true;
  }

  const std::string head = " 线程：" + std::to_string(context.workerNumber) +
                           "  正在下载第:" + std::to_string(context.itemNumber) + "/" +
                           std::to_string(context.total) + " 个宝贝 描述图片 ";
  const std::string failHead = " 线程：" + std::to_string(context.workerNumber) +
                               "  第:" + std::to_string(context.itemNumber) + "/" +
                               std::to_string(context.total);
  const std::string countText = "/" + std::to_string(c);

  for (int i = 1; i <= c; ++i) {
    if (!context.proceed()) return;
    const std::string& ref = refs[static_cast<size_t>(i - 1)];
    const std::string position = std::to_string(i) + countText;
    // A bare "http://" names no picture; rewriting it would rewrite every other address.
    if (ref.empty()) continue;
    const bool taobaoOnly = settings.taobaoImagesOnly.load();
    if (taobaoOnly && ref.find("taobao") == std::string::npos) {
      context.log(logTimeNow() + head + position + "  非淘宝空间图片 已跳过\r\n");
      continue;
    }
    context.log(logTimeNow() + head + position + "\r\n");
    if (!state->handled.insert(ref).second) continue;
    const std::string sniffAddress = descriptionSniffAddress(ref);
    const std::string sniffBytes = context.download(sniffAddress).body;
    if (!context.proceed()) return;
    const std::string pictureName = descriptionPictureName(ref, SniffImageKind(sniffBytes));
    const std::string pictureFile = folderPath + "/" + pictureName;
    const std::string remote = "http://" + ref;

    // The Taobao-only branch saves from the sniff address; so does the other one when the two
    // addresses go out as the same request (a Chinese character written out or percent-encoded
    // is sent the same way). The bytes of the sniff download then serve for the save as well.
    const std::string saveAddress = taobaoOnly ? sniffAddress : descriptionSaveAddress(ref);
    std::string bytes = downloadRequestAddress(saveAddress) == downloadRequestAddress(sniffAddress)
                            ? sniffBytes
                            : context.download(saveAddress).body;
    if (!context.proceed()) return;

    // Points the description at the local file once it is written; a picture that could not be
    // saved keeps its remote reference rather than pointing at nothing.
    const auto localise = [&](const std::string& data) {
      std::string error;
      if (context.writeFile(pictureFile, data, error)) {
        d = replaceWholeReference(d, remote, localPictureReference(pictureFile));
      } else {
        context.log(logTimeNow() + failHead + " 个宝贝 描述图片保存失败！" + pictureFile + "（" +
                    error + "）\r\n");
      }
    };
    if (!bytes.empty()) {
      localise(bytes);
      continue;
    }
    switch (settings.imageFailureMode.load()) {
      case 2:
        d = replaceWholeReference(d, remote, "");
        context.log(logTimeNow() + failHead + " 个宝贝 描述图片 字节集为0 已经删除 " + position +
                    "\r\n");
        break;
      case 3:
        context.log(logTimeNow() + failHead + " 个宝贝 描述图片 字节集为0 正在重新下载 " +
                    position + "\r\n");
        bytes = context.download(saveAddress).body;
        if (!context.proceed()) return;
        if (!bytes.empty()) {
          localise(bytes);
        } else {
          d = replaceWholeReference(d, remote, "");
          if (background) {
            context.log(logTimeNow() + failHead +
                        " 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 " + position +
                        "\r\n");
          }
        }
        break;
      default:  // 1 and anything else: the reference stays remote
        break;
    }
  }
}

void ProcessDescription(const ItemContext& context, const Settings& settings,
                        RegexMatcher& imageMatcher, OfferRecord& record, XmlDocument& document) {
  const std::string counter =
      std::to_string(context.itemNumber) + "/" + std::to_string(context.total);
  const std::string worker = "线程：" + std::to_string(context.workerNumber);
  context.log(logTimeNow() + worker + "  开始获取 第：" + counter + "  个宝贝   描述信息！\r\n");
  std::string d = cleanDescription(document.GetValue(kDetailsPath));
  context.log(logTimeNow() + worker + "  成功获取 第：" + counter + "  个宝贝   描述信息！\r\n");
  if (settings.downloadDescImages.load()) {
    DescriptionPassState state;
    runDescriptionPass(context, settings, record.subject, imageMatcher, kDescriptionImagePattern,
                       false, d, &state);
    runDescriptionPass(context, settings, record.subject, imageMatcher,
                       kDescriptionBackgroundPattern, true, d, &state);
  }
  record.details = d;
}

}  // namespace tessavo

#include "package/PackageWriter.h"

#include <climits>
#include <filesystem>
#include <string>
#include <utility>

#include "itemlist/ItemList.h"
#include "package/OfferRecord.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/LogSink.h"
#include "text/Text.h"

namespace tessavo {

namespace {

// How a cell is filled: a fixed text, or a field of the record; quoted or plain.
struct Column {
  const char* name;
  const char* caption;
  bool quoted;
  const char* fixed;                // used when field is null
  std::string OfferRecord::*field;  // null for a fixed cell
};

// The fields that are built with their double quotes already doubled (the cleaned description and
// the 商机助理 objects); every other text of a quoted cell has its quotes doubled when the row is
// built, so a quote in a title cannot end its cell.
bool builtForQuotedCell(std::string OfferRecord::*field) {
  return field == &OfferRecord::details || field == &OfferRecord::productFeatureList ||
         field == &OfferRecord::skuArray || field == &OfferRecord::skuPics;
}

using R = OfferRecord;

// The Taobao Assistant 5.x layout: 48 columns.
const Column kTaobaoColumns[] = {
    {"title", "宝贝名称", true, "", &R::subject},
    {"cid", "宝贝类目", false, "", &R::postCategryId},
    {"seller_cids", "店铺类目", true, "", nullptr},
    {"stuff_status", "新旧程度", false, "1", nullptr},
    {"location_state", "省", true, "", nullptr},
    {"location_city", "城市", true, "", nullptr},
    {"item_type", "出售方式", false, "1", nullptr},
    {"price", "宝贝价格", false, "", &R::retailPrice},
    {"auction_increment", "加价幅度", false, "0", nullptr},
    {"num", "宝贝数量", false, "", &R::amount},
    {"valid_thru", "有效期", false, "", &R::termOfferProcess},
    {"freight_payer", "运费承担", false, "", &R::freightTemplateId},
    {"post_fee", "平邮", false, "", nullptr},
    {"ems_fee", "EMS", false, "", nullptr},
    {"express_fee", "快递", false, "", nullptr},
    {"has_invoice", "发票", false, "0", nullptr},
    {"has_warranty", "保修", false, "", nullptr},
    {"approve_status", "放入仓库", false, "1", nullptr},
    {"has_showcase", "橱窗推荐", false, "0", nullptr},
    {"list_time", "开始时间", true, "", nullptr},
    {"description", "宝贝描述", true, "", &R::details},
    {"cateProps", "宝贝属性", true, "", nullptr},
    {"postage_id", "邮费模版ID", false, "0", nullptr},
    {"has_discount", "会员打折", false, "0", nullptr},
    {"modified", "修改时间", true, "", nullptr},
    {"upload_fail_msg", "上传状态", false, "", nullptr},
    {"picture_status", "图片状态", false, "", nullptr},
    {"auction_point", "返点比例", false, "0", nullptr},
    {"picture", "新图片", true, "", &R::imageList},
    {"video", "视频", true, "", nullptr},
    {"skuProps", "销售属性组合", true, "", &R::skuProps},
    {"inputPids", "用户输入ID串", true, "", nullptr},
    {"inputValues", "用户输入名-值对", true, "", nullptr},
    {"outer_id", "商家编码", true, "", nullptr},
    {"propAlias", "销售属性别名", true, "", nullptr},
    {"auto_fill", "代充类型", false, "0", nullptr},
    {"num_id", "数字ID", false, "", &R::offerId},
    {"local_cid", "本地ID", false, "0", nullptr},
    {"navigation_type", "宝贝分类", false, "2", nullptr},
    {"user_name", "账户名称", false, "", nullptr},
    {"syncStatus", "宝贝状态", false, "1", nullptr},
    {"is_lighting_consigment", "闪电发货", false, "0", nullptr},
    {"is_xinpin", "新品", false, "0", nullptr},
    {"foodparame", "食品专项", false, "", nullptr},
    {"features", "尺码库", true, "", nullptr},
    {"item_size", "物流体积", false, "", nullptr},
    {"item_weight", "物流重量", false, "", &R::productUnitWeight},
    {"wireless_desc", "无线详情", true, "", nullptr},
};

// The 商机助理 layout: 25 columns.
const Column kAlizhuliColumns[] = {
    {"offerId", "产品ID", false, "", &R::offerId},
    {"subject", "标题", true, "", &R::subject},
    {"postCategryId", "类目", false, "", &R::postCategryId},
    {"imageList", "产品图片", true, "", &R::imageList},
    {"sendGoodsAddressId", "发货地址", false, "", &R::sendGoodsId},
    {"freightTemplateId", "运费设置", false, "", &R::freightTemplateId},
    {"termOfferProcess", "有效期", false, "", &R::termOfferProcess},
    {"details", "产品详情", true, "", &R::details},
    {"details(sub)", "产品详情（sub）", true, "", nullptr},
    {"productFeatureList", "产品属性", true, "", &R::productFeatureList},
    {"customizedFeatureList", "自定义类目属性", false, "0", nullptr},
    {"skuArray", "SKU属性", true, "", &R::skuArray},
    {"skuPics", "SKU图片", true, "", &R::skuPics},
    {"productUnitWeight", "单位重量", false, "", &R::productUnitWeight},
    {"amount", "供货总量", false, "", &R::amount},
    {"amountOnSale", "可售数量", false, "", &R::amountOnSale},
    {"priceRanges", "价格区间", false, "", &R::priceRanges},
    {"unitPrice", "单价", false, "0", nullptr},
    {"isSupportOnlineTrade", "是否支持网上交易", false, "1", nullptr},
    {"isSupportMix", "是否支持混批", false, "0", nullptr},
    {"isSkuOffer", "是否SKU信息", false, "1", nullptr},
    {"isSkuTradeSupported", "是否规格报价", false, "", &R::isSkuTradeSupported},
    {"isProcessingOffer", "是否加工定制", false, "0", nullptr},
    {"isPicAuthOffer", "是否图片授权", false, "0", nullptr},
    {"isPriceAuthOffer", "是否价格授权", false, "0", nullptr},
};

static_assert(std::size(kTaobaoColumns) == 48);
static_assert(std::size(kAlizhuliColumns) == 25);

template <size_t N>
std::string joinNames(const Column (&columns)[N], bool captions, char separator) {
  std::string line;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) line += separator;
    line += captions ? columns[i].caption : columns[i].name;
  }
  return line;
}

template <size_t N>
std::string buildRow(const Column (&columns)[N], const OfferRecord& record, char separator) {
  std::string row;
  for (size_t i = 0; i < N; ++i) {
    const Column& c = columns[i];
    if (i > 0) row += separator;
    if (c.quoted) row += kCellQuoteMarker;
    if (c.field != nullptr && c.quoted && !builtForQuotedCell(c.field)) {
      row += replaceAll(record.*(c.field), "\"", "\"\"");
    } else if (c.field != nullptr) {
      row += record.*(c.field);
    } else {
      row += c.fixed;
    }
    if (c.quoted) row += kCellQuoteMarker;
  }
  row += "\r\n";
  return row;
}

}  // namespace

void PackageWriter::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  rows_.clear();
  successCount_ = 0;
}

void PackageWriter::appendRow(std::string_view row) {
  std::lock_guard<std::mutex> guard(lock_);
  rows_.append(row);
  ++successCount_;
}

std::string PackageWriter::rows() const {
  std::lock_guard<std::mutex> guard(lock_);
  return rows_;
}

int PackageWriter::successCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return successCount_;
}

OutputPathParts splitOutputPath(std::string_view outputPath) {
  OutputPathParts parts;
  const size_t slash = outputPath.rfind('/');
  std::string_view rest = outputPath;
  if (slash != std::string_view::npos) {
    parts.directory = std::string(outputPath.substr(0, slash + 1));
    rest = outputPath.substr(slash + 1);
  }
  const size_t dot = rest.find('.');
  if (dot != std::string_view::npos) parts.baseName = std::string(rest.substr(0, dot));
  return parts;
}

std::string imageFolderPath(std::string_view outputPath) {
  const OutputPathParts parts = splitOutputPath(outputPath);
  return parts.directory + parts.baseName;
}

bool createImageFolder(std::string_view outputPath, std::string& error) {
  const std::string folder = imageFolderPath(outputPath);
  if (folder.empty()) {
    error = "empty picture folder name";
    return false;
  }
  return makeDirectories(folder, error);
}

bool checkSavePathLength(const std::string& outputPath, std::string& reason) {
  constexpr size_t kMaxNameBytes = 255;
  constexpr size_t kMaxPathBytes = PATH_MAX - 1;  // PATH_MAX counts the terminating NUL
  // The longest names a run writes: the package's temporary file and a main picture
  // (32 hexadecimal digits and ".tbi" or ".ali") in the picture folder.
  constexpr std::string_view kTempSuffix = ".tmp-XXXXXX";
  constexpr size_t kPictureNameBytes = 36;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(outputPath, ec);
  if (ec) absolute = outputPath;
  const std::string path = absolute.lexically_normal().string();
  const std::string temp = path + std::string(kTempSuffix);
  const std::string picture = imageFolderPath(path) + "/" + std::string(kPictureNameBytes, 'x');
  const std::pair<const std::string&, const char*> candidates[] = {
      {temp, "the package's temporary file"}, {picture, "a picture in the picture folder"}};
  for (const auto& [candidate, what] : candidates) {
    if (candidate.size() > kMaxPathBytes) {
      reason = std::string("the path of ") + what + " would be longer than " +
               std::to_string(kMaxPathBytes) + " bytes";
      return false;
    }
    size_t start = 0;
    while (start <= candidate.size()) {
      size_t slash = candidate.find('/', start);
      if (slash == std::string::npos) slash = candidate.size();
      if (slash - start > kMaxNameBytes) {
        reason = std::string("a name in the path of ") + what + " would be longer than " +
                 std::to_string(kMaxNameBytes) + " bytes";
        return false;
      }
      start = slash + 1;
    }
  }
  return true;
}

SavePathChoice checkChosenSavePath(std::string_view chosen) {
  SavePathChoice choice;
  choice.path = std::string(chosen);
  if (choice.path.find('.') == std::string::npos) choice.path += ".csv";
  if (splitOutputPath(choice.path).baseName.empty()) {
    choice.accepted = false;
    choice.path.clear();
    choice.message = "请检查文件名是否正确！";
    return choice;
  }
  choice.accepted = true;
  return choice;
}

std::string packageHeader(int packageType) {
  if (packageType == kPackageTypeAlizhuli) {
    return "appname:alizhuli;version:6.2.9.11627;loginid:mrw\n" +
           joinNames(kAlizhuliColumns, false, '\t') + "\n" +
           joinNames(kAlizhuliColumns, true, '\t') + "\n";
  }
  return "version 1.00" + std::string(47, ',') + "\r\n" + joinNames(kTaobaoColumns, false, ',') +
         "\r\n" + joinNames(kTaobaoColumns, true, ',') + "\r\n";
}

std::string buildPackageRow(const OfferRecord& record, int packageType) {
  if (packageType == kPackageTypeAlizhuli) return buildRow(kAlizhuliColumns, record, '\t');
  return buildRow(kTaobaoColumns, record, ',');
}

std::string packageFileBytes(std::string_view rows, int packageType) {
  const std::string text = replaceAll(rows, kCellQuoteMarker, "\"");
  if (packageType == kPackageTypeAlizhuli) {
    std::string bytes = "\xFF\xFE";
    bytes += utf8ToUtf16le(packageHeader(packageType));
    bytes += utf8ToUtf16le(text);
    bytes.append(2, '\0');
    return bytes;
  }
  return utf8ToGbk(packageHeader(packageType) + text);
}

bool AddPackageRow(PackageWriter& writer, const OfferRecord& record, int packageType,
                   int itemNumber, ItemList* list) {
  if (record.subject.empty()) return false;
  writer.appendRow(buildPackageRow(record, packageType));
  if (list != nullptr) list->markCollected(itemNumber - 1);
  return true;
}

bool WritePackage(PackageWriter& writer, int packageType, const std::string& outputPath,
                  LogSink* log) {
  const std::string bytes = packageFileBytes(writer.rows(), packageType);
  std::string error = "no save path";
  const bool written = !outputPath.empty() && writeFileAtomic(outputPath, bytes, error);
  if (log != nullptr) {
    log->appendLog(written ? logTimeNow() + " 文件写成功！\r\n"
                           : logTimeNow() + " 文件写失败：" + error + "\r\n");
  }
  return written;
}

}  // namespace tessavo

/*
 * Turns offer records into rows of one of three layouts, keeps the rows in a PackageWriter, writes
 * them out as one encoded package file, and reads back which picture files a written package
 * refers to. The layouts are the Assistant's own export (type 6, 67 TAB-separated cells, LF
 * endings), 商机助理 (type 4, 25 TAB-separated cells) and Taobao Assistant 5.x (any other type, 48
 * comma-separated cells); types 4 and 5 end rows with CRLF. A caller resets the writer, adds one
 * row per offer with AddPackageRow, then calls WritePackage, which puts the layout's header first,
 * converts every row to GBK or UTF-16LE and appends the trailer. Types 4 and 5 wrap quoted cells
 * in kCellQuoteMarker while building and turn it into a real quote only when encoding, while type
 * 6 rows carry real quotes from the start. The path helpers derive the picture folder from the
 * package path and check that the longest paths a run writes stay within the platform's limits.
 */
#include "package/PackageWriter.h"

#include <algorithm>
#include <cctype>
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
  // The English column name, written on the first header line after any leading version line.
  const char* name;
  // The column's caption, written on the header line after the names.
  const char* caption;
  // A quoted cell is wrapped in kCellQuoteMarker and has its field's quotes doubled, unless
  // builtForQuotedCell says the field already holds doubled quotes.
  bool quoted;
  const char* fixed;                // used when field is null
  // A pointer to member, read as record.*field, so one table serves every record.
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

// The Taobao header's first line is "version 1.00" followed by 47 commas, giving 48 cells like
// every row, so this count must change together with that line.
static_assert(std::size(kTaobaoColumns) == 48);
static_assert(std::size(kAlizhuliColumns) == 25);

// The Taobao Assistant's own export layout: 67 columns, each cell a fixed text or made from the
// record. Twenty-four columns are always quoted, the others never.
struct AssistantColumn {
  // As in Column: first header line.
  const char* name;
  const char* caption;
  bool quoted;
  // Fixed texts are cleaned like made ones, so a quote in a plain fixed text would be dropped.
  const char* fixed;                        // used when cell is null
  // The captureless lambdas in the table convert to this plain function pointer.
  std::string (*cell)(const OfferRecord&);  // null for a fixed cell
};

// Keeps the text up to and including the `most`-th ';' and drops anything after the last ';' it
// reached; for example ("a;b;c", 2) gives "a;b;", ("a;b;", 5) gives "a;b;", and a list with no ';'
// gives "".
std::string firstEntries(std::string_view list, int most) {
  size_t end = 0;
  for (int n = 0; n < most; ++n) {
    const size_t next = list.find(';', end);
    if (next == std::string_view::npos) break;
    end = next + 1;
  }
  return std::string(list.substr(0, end));
}

// At most five main pictures from imageList, then every downloaded colour picture of the SKUs.
std::string pictureCell(const OfferRecord& r) {
  return firstEntries(r.imageList, 5) + r.assistant.skuPictures;
}

// One "2;" for each ';' of the picture cell, so the statuses line up with the picture entries; two
// main pictures and one colour picture give "2;2;2;".
std::string pictureStatusCell(const OfferRecord& r) {
  const std::string picture = pictureCell(r);
  std::string status;
  for (char c : picture) {
    if (c == ';') status += "2;";
  }
  return status;
}

// Order matters: assistantHeader and buildAssistantRow both walk this table index by index.
const AssistantColumn kAssistantColumns[] = {
    {"title", "宝贝名称", true, "", [](const R& r) { return r.subject; }},
    {"cid", "宝贝类目", false, "0", nullptr},
    {"seller_cids", "店铺类目", true, "", nullptr},
    {"stuff_status", "新旧程度", false, "1", nullptr},
    {"location_state", "省", true, "", nullptr},
    {"location_city", "城市", true, "", nullptr},
    {"item_type", "出售方式", false, "1", nullptr},
    {"price", "宝贝价格", false, "", [](const R& r) { return r.assistant.price; }},
    {"auction_increment", "加价幅度", true, "0.00", nullptr},
    {"num", "宝贝数量", false, "", [](const R& r) { return r.assistant.num; }},
    {"valid_thru", "有效期", false, "7", nullptr},
    {"freight_payer", "运费承担", false, "2", nullptr},
    {"post_fee", "平邮", false, "0", nullptr},
    {"ems_fee", "EMS", false, "0", nullptr},
    {"express_fee", "快递", false, "0", nullptr},
    {"has_invoice", "发票", false, "0", nullptr},
    {"has_warranty", "保修", false, "0", nullptr},
    {"approve_status", "放入仓库", false, "1", nullptr},
    {"has_showcase", "橱窗推荐", false, "0", nullptr},
    {"list_time", "开始时间", true, "", nullptr},
    {"description", "宝贝描述", true, "", [](const R& r) { return r.details; }},
    {"cateProps", "宝贝属性", true, "", [](const R& r) { return r.assistant.cateProps; }},
    {"postage_id", "邮费模版ID", false, "0", nullptr},
    {"has_discount", "会员打折", false, "0", nullptr},
    {"modified", "修改时间", true, "", nullptr},
    {"upload_fail_msg", "上传状态", true, "200", nullptr},
    {"picture_status", "图片状态", true, "", pictureStatusCell},
    {"auction_point", "返点比例", false, "0", nullptr},
    {"picture", "新图片", true, "", pictureCell},
    {"video", "视频", true, "", nullptr},
    {"skuProps", "销售属性组合", true, "", [](const R& r) { return r.assistant.skuProps; }},
    {"inputPids", "用户输入ID串", true, "", [](const R& r) { return r.assistant.inputPids; }},
    {"inputValues", "用户输入名-值对", true, "",
     [](const R& r) { return r.assistant.inputValues; }},
    {"outer_id", "商家编码", true, "", [](const R& r) { return r.offerId; }},
    {"propAlias", "销售属性别名", true, "", nullptr},
    {"auto_fill", "代充类型", false, "0", nullptr},
    {"num_id", "数字ID", false, "0", nullptr},
    {"local_cid", "本地ID", false, "0", nullptr},
    {"navigation_type", "宝贝分类", false, "2", nullptr},
    {"user_name", "用户名称", false, "", nullptr},
    {"syncStatus", "宝贝状态", false, "1", nullptr},
    {"is_lighting_consigment", "闪电发货", false, "0", nullptr},
    {"is_xinpin", "新品", false, "0", nullptr},
    {"foodparame", "食品专项", true, "", nullptr},
    {"features", "尺码库", false, "", nullptr},
    {"buyareatype", "采购地", false, "0", nullptr},
    {"global_stock_type", "库存类型", false, "-1", nullptr},
    {"global_stock_country", "国家地区", false, "", nullptr},
    {"sub_stock_type", "库存计数", false, "1", nullptr},
    {"item_size", "物流体积", false, "", nullptr},
    {"item_weight", "物流重量", false, "", [](const R& r) { return r.assistant.weight; }},
    {"sell_promise", "退换货承诺", false, "1", nullptr},
    {"custom_design_flag", "定制工具", false, "", nullptr},
    {"wireless_desc", "无线详情", true, "", nullptr},
    {"barcode", "商品条形码", false, "", nullptr},
    {"sku_barcode", "sku 条形码", false, "", [](const R& r) { return r.assistant.skuBarcode; }},
    {"newprepay", "7天退货", false, "1", nullptr},
    {"subtitle", "宝贝卖点", true, "", nullptr},
    {"cpv_memo", "属性值备注", true, "", nullptr},
    {"input_custom_cpv", "自定义属性值", true, "",
     [](const R& r) { return r.assistant.inputCustomCpv; }},
    {"qualification", "商品资质", true, "%7B%7D", nullptr},
    {"add_qualification", "增加商品资质", false, "1", nullptr},
    {"o2o_bind_service", "关联线下服务", false, "", nullptr},
    {"tmall_extend", "tmall扩展字段", false, "", nullptr},
    {"product_combine", "产品组合", false, "", nullptr},
    {"tmall_item_prop_combine", "tmall属性组合", false, "", nullptr},
    {"taoschema_extend", "taoschema扩展字段", false, "", nullptr},
};

// Both header lines and every row take their cell count from this array.
static_assert(std::size(kAssistantColumns) == 67);

// A quoted cell of the Assistant's file: a TAB becomes a space and a CR a line feed (the
// Assistant's own files hold LF only); the quotes of the text are doubled unless it was built
// that way (the cleaned description).
void appendQuotedCell(std::string& row, std::string_view text, bool quotesDoubled) {
  row += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      row += ' ';
    } else if (c == '\r') {
      // A CR directly before an LF is dropped and the LF is copied on the next pass, while a lone
      // CR becomes an LF: "a\r\nb" and "a\rb" both become "a\nb".
      if (i + 1 >= text.size() || text[i + 1] != '\n') row += '\n';
    } else if (c == '"' && !quotesDoubled) {
      row += "\"\"";
    } else {
      row += c;
    }
  }
  row += '"';
}

// A plain cell holds no TAB, line break or quote: they would end it or open a quoted one.
void appendPlainCell(std::string& row, std::string_view text) {
  // Quotes are dropped and each TAB, CR or LF becomes one space, so "a\r\nb" becomes "a  b" with
  // two spaces.
  for (char c : text) {
    if (c == '\t' || c == '\r' || c == '\n') {
      row += ' ';
    } else if (c != '"') {
      row += c;
    }
  }
}

// Three LF-ended lines: the version line, then the 67 names, then the 67 captions, each
// TAB-separated.
std::string assistantHeader() {
  std::string header = "version 1.00\n";
  for (bool captions : {false, true}) {
    for (size_t i = 0; i < std::size(kAssistantColumns); ++i) {
      if (i > 0) header += '\t';
      header += captions ? kAssistantColumns[i].caption : kAssistantColumns[i].name;
    }
    header += '\n';
  }
  return header;
}

// Each cell is its function's text or the fixed text, cleaned by appendQuotedCell or
// appendPlainCell; the row ends with an LF.
std::string buildAssistantRow(const OfferRecord& record) {
  std::string row;
  for (size_t i = 0; i < std::size(kAssistantColumns); ++i) {
    const AssistantColumn& c = kAssistantColumns[i];
    if (i > 0) row += '\t';
    const std::string text = c.cell != nullptr ? c.cell(record) : std::string(c.fixed);
    if (c.quoted) {
      // Only the description column counts as already doubled, because it holds the record's
      // details.
      appendQuotedCell(row, text, std::string_view(c.name) == "description");
    } else {
      appendPlainCell(row, text);
    }
  }
  row += '\n';
  return row;
}

// N is deduced from the array, so one template serves both the Taobao and the 商机助理 tables.
template <size_t N>
std::string joinNames(const Column (&columns)[N], bool captions, char separator) {
  std::string line;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) line += separator;
    line += captions ? columns[i].caption : columns[i].name;
  }
  return line;
}

// Fields go in unchanged apart from quote doubling; fixed texts go in as given.
template <size_t N>
std::string buildRow(const Column (&columns)[N], const OfferRecord& record, char separator) {
  std::string row;
  for (size_t i = 0; i < N; ++i) {
    const Column& c = columns[i];
    if (i > 0) row += separator;
    // The marker stands in for the quote until appendEncodedRows replaces it, so quotes doubled in
    // a field are never mistaken for the cell's own quotes.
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
  // CRLF ends every type 4 and 5 row, and readPackagePictures splits rows on that pair.
  row += "\r\n";
  return row;
}

// The bytes before the rows: types 4 and 6 open with the UTF-16LE byte-order mark.
std::string encodedHeader(int packageType) {
  // Any type other than 4 and 6 is written as GBK without a byte-order mark.
  if (packageType == kPackageTypeAssistant || packageType == kPackageTypeAlizhuli) {
    return "\xFF\xFE" + utf8ToUtf16le(packageHeader(packageType));
  }
  return utf8ToGbk(packageHeader(packageType));
}

// Whole rows in the file's encoding. Every character converts on its own, so rows converted one
// by one give the bytes of all of them converted at once.
void appendEncodedRows(std::string_view rows, int packageType, std::string& out) {
  // The Assistant's rows carry their real quotes: a "|*|" in a text stays what it is.
  if (packageType == kPackageTypeAssistant) {
    // Type 6 rows were built with real quotes and cleaned cells, so they are only converted.
    out += utf8ToUtf16le(rows);
    return;
  }
  // For types 4 and 5 each marker becomes a real quote before the text is converted.
  const std::string text = replaceAll(rows, kCellQuoteMarker, "\"");
  out += packageType == kPackageTypeAlizhuli ? utf8ToUtf16le(text) : utf8ToGbk(text);
}

// Type 4 ends with a UTF-16 NUL.
std::string_view encodedTrailer(int packageType) {
  // The length is given because a plain "\0\0" would end at its first NUL and give an empty view;
  // the result is two zero bytes, one UTF-16 NUL, for type 4 and nothing for the others.
  return packageType == kPackageTypeAlizhuli ? std::string_view("\0\0", 2) : std::string_view();
}

}  // namespace

// Clears the rows and the success count together under the lock, so a row added meanwhile is
// either dropped with the others or kept after the reset.
void PackageWriter::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  rows_.clear();
  successCount_ = 0;
}

void PackageWriter::appendRow(std::string_view row) {
  // Copying outside the lock keeps the time other threads wait as short as the push itself.
  std::string copy(row);  // made before the lock is taken
  std::lock_guard<std::mutex> guard(lock_);
  rows_.push_back(std::move(copy));
  // The count rises together with the row, so it equals the number of rows added since the last
  // reset.
  ++successCount_;
}

// Joins all rows in the order they were added, reserving the total size first so the result is
// filled without regrowing.
std::string PackageWriter::rows() const {
  std::lock_guard<std::mutex> guard(lock_);
  size_t size = 0;
  for (const std::string& row : rows_) size += row.size();
  std::string out;
  out.reserve(size);
  for (const std::string& row : rows_) out += row;
  return out;
}

// Holds the lock for the whole write, so rows added or a reset started meanwhile wait until the
// file is done.
bool PackageWriter::writeFile(int packageType, const std::string& path, std::string& error) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Written in pieces of about this size, converted row by row: the whole text, its converted
  // copy and the file's bytes are never all in memory at once.
  constexpr size_t kPiece = 64 * 1024;
  // The header starts the first piece and the trailer ends the last one; a false from the sink
  // stops the walk and is passed on.
  const PieceSource source = [&](const PieceSink& sink, std::string&) {
    std::string piece = encodedHeader(packageType);
    // A piece is sent as soon as it reaches kPiece, so it holds less than kPiece bytes plus one
    // converted row, and the reserve covers rows of up to about kPiece bytes without regrowing.
    piece.reserve(kPiece * 2);
    for (const std::string& row : rows_) {
      appendEncodedRows(row, packageType, piece);
      if (piece.size() >= kPiece) {
        if (!sink(piece)) return false;
        piece.clear();
      }
    }
    piece += encodedTrailer(packageType);
    return sink(piece);
  };
  return writeFileAtomicStreamed(path, source, error);
}

int PackageWriter::successCount() const {
  // Not behind the lock: the window asks for it while the package file is being written.
  return successCount_.load();
}

// The directory keeps its trailing '/', and the base name is the text before the first dot of the
// last name: "/a/b/shop.v2.csv" gives "/a/b/" and "shop". A last name with no dot leaves the base
// name empty.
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

// The picture folder sits beside the package and takes its base name: "/a/b/shop.csv" gives
// "/a/b/shop".
std::string imageFolderPath(std::string_view outputPath) {
  const OutputPathParts parts = splitOutputPath(outputPath);
  return parts.directory + parts.baseName;
}

bool createImageFolder(std::string_view outputPath, std::string& error) {
  const std::string folder = imageFolderPath(outputPath);
  // The folder is empty only when the path has no '/' and nothing comes before the first dot of
  // its name, as with "report" or ".csv".
  if (folder.empty()) {
    error = "empty picture folder name";
    return false;
  }
  return makeDirectories(folder, error);
}

// Checks two paths built from the normalised absolute path: the package's temporary file (the path
// plus 11 bytes of suffix) and a 36-byte main picture name inside the picture folder. Each must
// fit kMaxPathBytes as a whole and kMaxNameBytes per name; the first failure sets `reason` and
// returns false.
bool checkSavePathLength(const std::string& outputPath, std::string& reason) {
  constexpr size_t kMaxNameBytes = 255;
  constexpr size_t kMaxPathBytes = PATH_MAX - 1;  // PATH_MAX counts the terminating NUL
  // The longest names a run writes: the package's temporary file and a main picture
  // (32 hexadecimal digits and ".tbi" or ".ali") in the picture folder.
  constexpr std::string_view kTempSuffix = ".tmp-XXXXXX";
  constexpr size_t kPictureNameBytes = 36;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(outputPath, ec);
  // When the absolute path cannot be made, the given path is checked as it stands.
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
    // Using <= also measures the name after the last '/'; a leading '/' only yields an empty first
    // name, and start passes the end once the last name is measured.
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

// Adds ".csv" only when the whole path, directories included, has no dot: "/home/x/shop" becomes
// "/home/x/shop.csv". A path whose last name has nothing before its first dot is refused with a
// cleared path and a message.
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

// The 商机助理 header has a fixed first line, then names and captions on TAB-separated LF-ended lines;
// the Taobao header uses commas and CRLF.
std::string packageHeader(int packageType) {
  if (packageType == kPackageTypeAssistant) return assistantHeader();
  if (packageType == kPackageTypeAlizhuli) {
    return "appname:alizhuli;version:6.2.9.11627;loginid:mrw\n" +
           joinNames(kAlizhuliColumns, false, '\t') + "\n" +
           joinNames(kAlizhuliColumns, true, '\t') + "\n";
  }
  return "version 1.00" + std::string(47, ',') + "\r\n" + joinNames(kTaobaoColumns, false, ',') +
         "\r\n" + joinNames(kTaobaoColumns, true, ',') + "\r\n";
}

// Any type other than 6 and 4 gets the Taobao Assistant 5.x row.
std::string buildPackageRow(const OfferRecord& record, int packageType) {
  if (packageType == kPackageTypeAssistant) return buildAssistantRow(record);
  if (packageType == kPackageTypeAlizhuli) return buildRow(kAlizhuliColumns, record, '\t');
  return buildRow(kTaobaoColumns, record, ',');
}

// Gives the same bytes writeFile writes, in one piece: header, converted rows, trailer.
std::string packageFileBytes(std::string_view rows, int packageType) {
  std::string bytes = encodedHeader(packageType);
  appendEncodedRows(rows, packageType, bytes);
  bytes += encodedTrailer(packageType);
  return bytes;
}

// An offer with an empty subject makes no row, leaves the list alone and returns false; otherwise
// the row is added and the item is marked collected.
bool AddPackageRow(PackageWriter& writer, const OfferRecord& record, int packageType,
                   int itemNumber, ItemList* list) {
  if (record.subject.empty()) return false;
  writer.appendRow(buildPackageRow(record, packageType));
  // itemNumber counts from 1 while the list is indexed from 0.
  if (list != nullptr) list->markCollected(itemNumber - 1);
  return true;
}

namespace {

// The cells of one package row: separated by `separator`, a cell that opens with a quote runs to
// its closing quote (a doubled quote inside stands for one).
std::vector<std::string_view> splitCells(std::string_view row, char separator) {
  // Each quote flips the quoted state, so a doubled quote flips it twice and stays inside the
  // cell; cells keep their surrounding quotes. With ',' the row a,"b,""c""",d gives a, "b,""c"""
  // and d; an empty row gives one empty cell.
  std::vector<std::string_view> cells;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      cells.push_back(row.substr(start, i - start));
      start = i + 1;
    }
  }
  cells.push_back(row.substr(start));
  return cells;
}

// Uppercase digits and the empty text are both refused.
bool isLowerHex(std::string_view s) {
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return !s.empty();
}

// Returns N when no column has the name.
template <size_t N>
size_t columnOf(const Column (&columns)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (name == columns[i].name) return i;
  }
  return N;
}

}  // namespace

// Lists, per row of a written package, the offer id and the picture files in the picture folder
// that the row refers to; a file that cannot be read gives an empty list.
std::vector<PackagedPictures> readPackagePictures(const std::string& outputPath) {
  std::vector<PackagedPictures> out;
  std::string bytes;
  std::string error;
  if (!readFileBytes(outputPath, bytes, error)) return out;
  // A file opening with the UTF-16LE byte-order mark is read with the 商机助理 layout, any other as
  // the GBK Taobao layout.
  const bool alizhuli = bytes.starts_with("\xFF\xFE");
  std::string text;
  if (alizhuli) {
    // Drops the two mark bytes and the last two bytes, where type 4's trailer holds its NUL.
    if (bytes.size() < 4) return out;
    text = utf16leToUtf8(std::string_view(bytes).substr(2, bytes.size() - 4));
  } else {
    text = gbkToUtf8(bytes);
  }
  const char separator = alizhuli ? '\t' : ',';
  // In the Taobao layout the offer id is in num_id and the main pictures in picture.
  const size_t idColumn = alizhuli ? columnOf(kAlizhuliColumns, "offerId")
                                   : columnOf(kTaobaoColumns, "num_id");
  const size_t pictureColumn = alizhuli ? columnOf(kAlizhuliColumns, "imageList")
                                        : columnOf(kTaobaoColumns, "picture");
  const std::string folder = imageFolderPath(outputPath);
  const std::string extension = alizhuli ? ".ali" : ".tbi";
  // Description pictures are referenced by this prefix with the folder's quotes written as %22.
  const std::string localPrefix = "file://" + replaceAll(folder + "/", "\"", "%22");
  // Three header lines, then one row per line.
  size_t pos = 0;
  // The header lines end in '\n' whether they use LF or CRLF.
  for (int i = 0; i < 3 && pos != std::string::npos; ++i) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  // Rows end in CRLF; a last row without one runs to the end of the text.
  while (pos != std::string::npos && pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    const std::string_view row =
        std::string_view(text).substr(pos, end == std::string::npos ? end : end - pos);
    pos = end == std::string::npos ? end : end + 2;
    const auto cells = splitCells(row, separator);
    // Rows with too few cells, such as an empty text after the last CRLF, are skipped.
    if (cells.size() <= std::max(idColumn, pictureColumn)) continue;
    PackagedPictures entry;
    entry.offerId = std::string(cells[idColumn]);
    // Main pictures: "NAME:1:k:|;" entries, NAME 32 hexadecimal digits.
    std::string_view list = cells[pictureColumn];
    // splitCells keeps a quoted cell's own quotes; only those are removed, and doubled quotes
    // inside stay doubled.
    if (list.size() >= 2 && list.front() == '"' && list.back() == '"') {
      list = list.substr(1, list.size() - 2);
    }
    // Entries end in ":|;", and the name is the text before the entry's first ':'. Only 32
    // lowercase hexadecimal names count: "<32 digits>:1:0:|;" adds FOLDER/<32 digits>.tbi in the
    // Taobao layout. A last entry without the ending is read to the end of the cell.
    for (size_t at = 0; at < list.size();) {
      size_t stop = list.find(":|;", at);
      if (stop == std::string_view::npos) stop = list.size();
      const std::string_view item = list.substr(at, stop - at);
      const std::string_view name = item.substr(0, item.find(':'));
      if (name.size() == 32 && isLowerHex(name)) {
        entry.files.push_back(folder + "/" + std::string(name) + extension);
      }
      at = stop + 3;
    }
    // Description pictures: references into the picture folder, FOLDER/NAME.KIND with NAME 16
    // hexadecimal digits and KIND letters, digits and dots.
    for (size_t at = row.find(localPrefix); at != std::string_view::npos;
         at = row.find(localPrefix, at + 1)) {
      // The search restarts one byte after each hit, and each hit names a subfolder, a 16-digit
      // name, a dot and a kind.
      const size_t folderStart = at + localPrefix.size();
      const size_t slash = row.find('/', folderStart);
      // The prefix itself ends in '/', so with no '/' left from here no later reference can exist
      // either.
      if (slash == std::string_view::npos) break;
      const std::string_view sub = row.substr(folderStart, slash - folderStart);
      // A subfolder holding a raw quote is not taken as a reference.
      if (sub.find('"') != std::string_view::npos) continue;
      const std::string_view name = row.substr(slash + 1, 16);
      // The byte after the 16 digits must exist and be a dot.
      if (name.size() != 16 || !isLowerHex(name) || slash + 17 >= row.size() ||
          row[slash + 17] != '.') {
        continue;
      }
      // The kind runs over letters, digits and dots, so "0123456789abcdef.jpg\"" stops before the
      // quote and adds FOLDER/SUB/0123456789abcdef.jpg.
      size_t kindEnd = slash + 18;
      while (kindEnd < row.size() && (std::isalnum(static_cast<unsigned char>(row[kindEnd])) ||
                                      row[kindEnd] == '.')) {
        ++kindEnd;
      }
      // The reference percent-encodes the quotes of the path; the file's name holds them as they
      // are.
      entry.files.push_back(folder + "/" + replaceAll(sub, "%22", "\"") + "/" +
                            std::string(row.substr(slash + 1, kindEnd - slash - 1)));
    }
    // Each row with enough cells makes an entry, even one with no files.
    out.push_back(std::move(entry));
  }
  return out;
}

bool WritePackage(PackageWriter& writer, int packageType, const std::string& outputPath,
                  LogSink* log) {
  // The preset error gives an empty path its logged reason, because writeFile is then never
  // called.
  std::string error = "no save path";
  const bool written = !outputPath.empty() && writer.writeFile(packageType, outputPath, error);
  // The log line carries the time and either success or the failure with its reason, ending in
  // CRLF.
  if (log != nullptr) {
    log->appendLog(written ? logTimeNow() + " 文件写成功！\r\n"
                           : logTimeNow() + " 文件写失败：" + error + "\r\n");
  }
  return written;
}

}  // namespace tessavo

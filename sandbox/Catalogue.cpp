/*
 * Builds a fake marketplace catalogue from a seed and serves lookups over it. Catalogue::generate
 * drives a Builder that appends offers in one global order. Each offer's global number g picks the
 * edge cases it carries, while Rng only fills in values, so two seeds give catalogues of the same
 * shape. Shops and lists then point at those offers through ListEntry copies, and buildIndex fills
 * hash indexes that the find* methods use while the sizes still match, falling back to linear
 * scans otherwise. toJson and logoXml write the result out for the client side.
 */
#include "Catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "Images.h"
#include "text/Codepage.h"
#include "text/Digest.h"

namespace tessavo::sandbox {

namespace {

// splitmix64: small, fast and the same on every platform, so a seed means the same catalogue
// everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Each call advances state_ by a fixed step and mixes the new state, so the sequence depends
  // only on the seed and the number of calls made so far.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Requires lo <= hi; for example range(1, 3) reduces next() modulo 3 and adds 1, giving 1, 2 or
  // 3.
  int range(int lo, int hi) {  // inclusive
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // Indexes by next() % N, so every element of the array can be drawn and each pick uses one draw.
  template <typename T, size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[next() % N];
  }

 private:
  std::uint64_t state_;
};

const std::array<const char*, 12> kAdjectives = {"新款", "韩版", "加厚", "纯棉", "时尚", "复古",
                                                 "简约", "休闲", "欧美", "修身", "宽松", "百搭"};
const std::array<const char*, 12> kItems = {"女装",   "连衣裙", "T恤",  "外套",
                                            "牛仔裤", "衬衫",   "毛衣", "围巾",
                                            "手提包", "运动鞋", "卫衣", "半身裙"};
const std::array<const char*, 6> kSuffixes = {"2013秋季", "包邮", "厂家直销",
                                              "一件代发", "特价", "批发"};
const std::array<const char*, 6> kColours = {"红色", "蓝色", "黑色", "白色", "灰色", "粉色"};
const std::array<const char*, 4> kSizes = {"S", "M", "L", "XL"};
const std::array<const char*, 4> kUnits = {"件", "个", "条", "套"};
const std::array<const char*, 5> kShopNames = {"杭州丽人服饰", "广州潮流服装厂", "义乌小商品批发",
                                               "天猫旗舰店", "温州鞋业"};

// Formats whole cents as yuan with two decimals: 12345 gives "123.45" and 5 gives "0.05". Callers
// only pass non-negative amounts.
std::string money(int cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d", cents / 100, cents % 100);
  return buf;
}

// Escapes only the characters JSON requires and copies all other bytes as they are, so UTF-8 text
// passes through unchanged.
std::string jsonEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Every string value written to JSON goes through here, so quotes and backslashes in titles or
// addresses cannot end a value early.
std::string quoted(std::string_view text) { return "\"" + jsonEscape(text) + "\""; }

const char* layoutName(ListLayout layout) {
  switch (layout) {
    case ListLayout::A:
      return "A";
    case ListLayout::B:
      return "B";
    case ListLayout::C:
      return "C";
    case ListLayout::D:
      return "D";
  }
  return "";
}

const char* kindName(ListKind kind) {
  switch (kind) {
    case ListKind::Shop:
      return "shop";
    case ListKind::Scid:
      return "scid";
    case ListKind::CatId:
      return "catId";
    case ListKind::Category:
      return "category";
    case ListKind::OfferList:
      return "offerlist";
    case ListKind::Keywords:
      return "keywords";
  }
  return "";
}

// Builds the catalogue step by step; offers get consecutive global numbers, which decide the
// edge cases they carry, so the structure does not depend on the seed.
class Builder {
 public:
  // idBase_ comes from a separate Rng on a derived seed, so it never takes a draw from rng_. It is
  // a multiple of 10 between 30000000000 and 38999999990, which gives every id eleven digits.
  Builder(Catalogue& catalogue, std::uint64_t seed) : c_(catalogue), rng_(seed) {
    idBase_ = 30000000000ULL + (Rng(seed ^ 0x5EED).next() % 900000000ULL) * 10;
  }

  // An id after every offer's: offer ids step by 13 from the base, these by 13 from 7 beyond.
  std::string spareId(int k) const {
    // Offer ids are idBase_ plus a multiple of 13, and these are idBase_ plus 7 plus a multiple of
    // 13, so a spare id never equals an offer id. For example, k = 0 gives idBase_ + 130007.
    return std::to_string(idBase_ + 7 + static_cast<std::uint64_t>(10000 + k) * 13);
  }

  // Returns a reference to the new last element of c_.offers. A later push_back can reallocate the
  // vector, so callers use the reference at once.
  Offer& addOffer(const std::string& shopHost) {
    // g is the offer's position across the whole catalogue, so every g % n test below depends on
    // how many offers came before it, not on the seed.
    const int g = static_cast<int>(c_.offers.size());
    Offer o;
    o.id = std::to_string(idBase_ + static_cast<std::uint64_t>(g) * 13);
    o.shopHost = shopHost;
    char model[16];
    // Zero-pads the number to three digits, for example g = 7 gives "007"; from g = 1000 on, the
    // model has four digits.
    std::snprintf(model, sizeof model, "%03d", g);
    o.listTitle = std::string(rng_.pick(kAdjectives)) + rng_.pick(kAdjectives) + rng_.pick(kItems) +
                  " " + rng_.pick(kSuffixes) + " " + model + "款";
    // The order of rng_ draws in this method and its helpers fixes every value for a seed, so
    // adding, removing or reordering a draw changes all offers that follow.
    const int cents = rng_.range(390, 29900);
    o.listPrice = money(cents);
    // Offers with g % 5 == 3 get a page title wrapped in spaces; the same offers also get no price
    // ladder in addPriceRanges.
    o.titleTagWithSpace = (g % 5 == 3);
    o.pageTitle =
        o.titleTagWithSpace ? " " + o.listTitle + " - 阿里巴巴 " : o.listTitle + " - 阿里巴巴";
    o.subject = subjectFor(g, o.listTitle);
    o.amount = std::to_string(rng_.range(1, 500) * 10);
    o.productUnitWeight = money(rng_.range(5, 300));
    o.unit = rng_.pick(kUnits);
    // Integer arithmetic: 12345 cents gives 18517 cents, so "185.17".
    o.retailPrice = money(cents * 3 / 2);
    o.postCategryId = std::to_string(1031900 + rng_.range(0, 99));
    o.sendGoodsId = std::to_string(rng_.range(1, 3));
    o.freightTemplateId = std::to_string(rng_.range(1000000, 9999999));
    o.termOfferProcess = std::to_string(g % 2);
    // The first test wins: g = 3 gives "True", g = 6 gives "false" and g = 4 gives "true".
    o.isSkuTradeSupported = g % 9 == 3 ? "True" : (g % 3 == 0 ? "false" : "true");
    o.amountOnSale = std::to_string(rng_.range(0, 9999));
    addFeatures(o, g);
    addPriceRanges(o, g, cents);
    addSkus(o, g, cents);
    // What is on sale is what the SKUs have in stock, as an offer page shows it.
    if (!o.skuArray.empty()) o.amountOnSale = std::to_string(skuStock(o.skuArray));
    // Nothing is sold yet (saledCount 0): the supply total is what is on sale.
    o.amount = o.amountOnSale;
    // Images come after the SKUs and before the description, because each addPicture call takes
    // the next picture position, and that position decides the picture's bytes.
    addImages(o, g);
    o.details = detailsFor(o, g);
    c_.offers.push_back(std::move(o));
    return c_.offers.back();
  }

  // Stores one copy in c_.pictures and returns another, so later changes to the returned value do
  // not reach the catalogue.
  Picture addPicture(std::string host, std::string path, std::string query, PictureKind kind) {
    Picture p;
    p.host = std::move(host);
    p.path = std::move(path);
    p.query = std::move(query);
    p.kind = kind;
    // The byte seed comes from the picture's position, truncated to 8 bits: the first picture gets
    // 11 and the second gets 48.
    const auto n = static_cast<std::uint8_t>(c_.pictures.size() * 37 + 11);
    switch (kind) {
      case PictureKind::Jpeg:
        p.bytes = makeJpeg(n);
        break;
      case PictureKind::Png:
        p.bytes = makePng(n, static_cast<std::uint8_t>(255 - n), 128);
        break;
      case PictureKind::Gif:
        p.bytes = makeGif(n, 64, static_cast<std::uint8_t>(255 - n));
        break;
      case PictureKind::Bmp:
        p.bytes = makeBmp(200, n, 32);
        break;
      // A Missing picture keeps empty bytes but is still listed, so it can be looked up and
      // referenced.
      case PictureKind::Missing:
        break;
    }
    c_.pictures.push_back(p);
    return p;
  }

 private:
  // Cases 3 and 5 through 10 leave the title unchanged. The entity references are written
  // literally, so the subject keeps "&amp;" and similar text.
  static std::string subjectFor(int g, const std::string& title) {
    // Titles with the characters and entity references a title cleaner must handle.
    switch (g % 11) {
      case 0:
        return "特价&amp;包邮 " + title;
      case 1:
        return title + " *热卖* 现货?";
      case 2:
        return "品牌|正品 " + title + " 女士&apos;s";
      case 4:
        return title + " &quot;爆款&quot;";
      default:
        return title;
    }
  }

  // Every offer has the first two features. An even g adds a third, and g % 3 == 1 adds another,
  // so g = 4 has four features and g = 3 has two.
  void addFeatures(Offer& o, int g) {
    o.productFeatureList.push_back({"1398", "纯棉"});
    o.productFeatureList.push_back({"2176", "自有品牌"});
    if (g % 2 == 0) o.productFeatureList.push_back({"100000691", "2013年秋季"});
    if (g % 3 == 1) o.productFeatureList.push_back({"346", "常规"});
  }

  // The ladder prices use integer division of cents: 999 cents at 90 percent becomes 899, or
  // "8.99".
  void addPriceRanges(Offer& o, int g, int cents) {
    switch (g % 5) {
      case 0:
        o.priceRanges = {{"1-9", money(cents)}, {"≥10", money(cents * 9 / 10)}};
        break;
      case 1:
        o.priceRanges = {{"2-49", money(cents)},
                         {"50-199", money(cents * 9 / 10)},
                         {"≥200", money(cents * 8 / 10)}};
        break;
      case 2:
        o.priceRanges = {{"-5", money(cents)}, {"≥6", money(cents * 95 / 100)}};
        break;
      case 3:
        break;  // no price ladder
      default:
        o.priceRanges = {{"≥1", money(cents)}};
        break;
    }
  }

  // Only leaves count: a colour with size children adds up its children's stock. atoll turns a
  // cleared count into 0.
  static long long skuStock(const std::vector<Sku>& skus) {
    long long total = 0;
    for (const Sku& s : skus) {
      total += s.children.empty() ? std::atoll(s.canBookCount.c_str()) : skuStock(s.children);
    }
    return total;
  }

  // The digest of id plus running SKU number, so spec ids are unique within an offer and stable
  // for a seed.
  std::string specId(const Offer& o, int k) {
    return md5HexOfBytes(o.id + "/" + std::to_string(k));
  }

  // g % 4 chooses the shape: 0 means no SKUs, 2 means two colours of three sizes each, and 1 or 3
  // means three flat colours. Case 3 strips the second colour of its price, retail price and
  // stock.
  void addSkus(Offer& o, int g, int cents) {
    const int kind = g % 4;
    if (kind == 0) return;
    const int colours = kind == 2 ? 2 : 3;
    // A random starting colour; the following colours wrap modulo six, so start 5 with three
    // colours gives indexes 5, 0 and 1.
    const int first = rng_.range(0, static_cast<int>(kColours.size()) - 1);
    int k = 0;
    for (int i = 0; i < colours; ++i) {
      const std::string colour = kColours[(first + i) % kColours.size()];
      Sku sku;
      sku.fid = "3216";
      sku.value = colour;
      if (kind == 2) {
        // Two levels: colour, then size.
        for (int s = 0; s < 3; ++s) {
          Sku child;
          child.fid = "450";
          child.value = kSizes[s];
          // k runs across both levels, so the six children of a two-colour offer get spec numbers
          // 0 to 5.
          child.specId = specId(o, k++);
          child.price = money(cents + s * 100);
          child.retailPrice = money((cents + s * 100) * 3 / 2);
          child.canBookCount = std::to_string(rng_.range(0, 500));
          child.saleCount = std::to_string(rng_.range(0, 50));
          sku.children.push_back(std::move(child));
        }
      } else {
        sku.specId = specId(o, k++);
        sku.price = money(cents + i * 50);
        sku.retailPrice = money((cents + i * 50) * 3 / 2);
        sku.canBookCount = std::to_string(rng_.range(0, 500));
        sku.saleCount = std::to_string(rng_.range(1, 50));
        if (kind == 3 && i == 1) {
          // A SKU without price, retail price or stock count.
          sku.price.clear();
          sku.retailPrice.clear();
          sku.canBookCount.clear();
        }
      }
      o.skuArray.push_back(std::move(sku));
      // Each colour gets its own picture, numbered by colour position i, and skuPics records it by
      // address without a query.
      const Picture pic = addPicture(std::string(kAlicdnImageHost),
                                     "/img/ibank/sku/" + o.id + "_" + std::to_string(i) + ".jpg",
                                     "", PictureKind::Jpeg);
      o.skuPics.push_back({colour, pic.address()});
    }
  }

  void addImages(Offer& o, int g) {
    // One to three images. For g % 9 == 4, g % 3 is always 1, so such offers have exactly two
    // images and the second one, at k == 1, is the PNG.
    const int count = 1 + g % 3;
    for (int k = 0; k < count; ++k) {
      PictureKind kind = PictureKind::Jpeg;
      std::string ext = ".jpg";
      if (g % 9 == 4 && k == 1) {
        kind = PictureKind::Png;
        ext = ".png";
      }
      // The last image of such an offer has no bytes, but its address still goes into imageList.
      if (g % 13 == 5 && k == count - 1) kind = PictureKind::Missing;
      const Picture pic = addPicture(std::string(kAlicdnImageHost),
                                     "/img/ibank/2013/" + o.id.substr(o.id.size() - 3) + "/" +
                                         o.id + "_" + std::to_string(k) + ext,
                                     "", kind);
      o.imageList.push_back(pic.address());
    }
  }

  // Appends pictures as it writes them, so the description's pictures follow the offer's images in
  // the picture numbering.
  std::string detailsFor(const Offer& o, int g) {
    std::string d;
    d += "<p style=\"text-align:center;\"><span style=\"font-size:14px;\">" + o.listTitle +
         "，面料舒适, 做工精细。</span></p>\r\n";
    d += "<p>&amp;nbsp;&amp;ldquo;优质&amp;rdquo;&amp;hellip;品质保证&amp;mdash;放心购买</p>\n";
    // Even g uses the first Taobao host and odd g uses the second.
    const std::string& tbHost =
        g % 2 == 0 ? std::string(kTaobaoImageHost) : std::string(kTaobaoImageHost2);
    // One Taobao picture, one elsewhere, in every description.
    const Picture p1 = addPicture(tbHost, "/imgextra/i1/" + o.id + "/T1desc_" + o.id + ".jpg", "",
                                  g % 4 == 1 ? PictureKind::Gif : PictureKind::Jpeg);
    d += "<p><img src=\"" + p1.address() + "\" alt=\"\" /></p>\n";
    const Picture p2 = addPicture(std::string(kAlicdnImageHost),
                                  "/img/ibank/desc/" + o.id + "_a.png", "", PictureKind::Png);
    d += "<p><IMG alt=\"说明\" src=\"" + p2.address() + "\"></p>\n";
    if (g % 3 == 0) {
      const Picture bg = addPicture(std::string(kTaobaoImageHost),
                                    "/bao/uploaded/bg_" + o.id + ".bmp", "", PictureKind::Bmp);
      d += "<table background=\"" + bg.address() +
           "\" width=\"750\"><tr><td>尺码,颜色 &quot;详见&quot; &lt;下图&gt;</td></tr></table>\n";
    } else {
      const Picture bg =
          addPicture(std::string(kChinaImageHost), "/bg/" + o.id + ".gif", "", PictureKind::Gif);
      d += "<table background=\"" + bg.address() + "\"><tr><td>尺码表</td></tr></table>\n";
    }
    // The picture is stored with a plain "&" query, but the markup writes "&amp;". Finding it
    // therefore requires decoding the attribute.
    if (g % 8 == 0) {
      // "&amp;" in a query: fetched with "&".
      const Picture q = addPicture(std::string(kChinaImageHost), "/img/pic.php",
                                   "id=" + o.id + "&size=big", PictureKind::Jpeg);
      d += "<p><img src=\"http://" + q.host + q.path + "?id=" + o.id +
           "&amp;size=big\" border=\"0\"></p>\n";
    }
    if (g % 10 == 1 || g == 0) {
      // Chinese characters in the path: requested percent-encoded as GBK.
      const Picture cn = addPicture(std::string(kTaobaoImageHost2),
                                    "/宝贝图片/" + o.id + "_尺码说明.gif", "", PictureKind::Gif);
      d += "<p><img src=\"" + cn.address() + "\"></p>\n";
    }
    if (g % 6 == 0) {
      // The same picture twice in one description.
      const Picture twice =
          addPicture(std::string(kTaobaoImageHost), "/imgextra/i2/" + o.id + "/T2same.jpg", "",
                     PictureKind::Jpeg);
      d += "<p><img src=\"" + twice.address() + "\"></p><p>细节展示</p>\n<p><img src=\"" +
           twice.address() + "\"></p>\n";
    }
    if (g % 7 == 2) {
      const Picture gone =
          addPicture(std::string(kAlicdnImageHost), "/img/ibank/desc/" + o.id + "_gone.jpg", "",
                     PictureKind::Missing);
      d += "<p><img src=\"" + gone.address() + "\"></p>\n";
    }
    d += "<p>联系电话：0571-88888888</p>";
    return d;
  }

  Catalogue& c_;
  Rng rng_;
  std::uint64_t idBase_ = 0;
};

// One row per shop in generate: its host, layout, page sizes, count styles and whether the list
// page shows a pager.
struct ListPlan {
  const char* host;
  ListLayout layout;
  std::vector<int> pageSizes;
  PageCountStyle pageCountStyle;
  OfferCountStyle offerCountStyle;
  bool pager;
};

// Layout A links to the offer detail host by offer path, B and C link to the item host by query
// id, and D adds an extra spm parameter to the mall host address.
std::string hrefFor(ListLayout layout, const Offer& o) {
  switch (layout) {
    case ListLayout::A:
      return "http://" + std::string(kOfferDetailHost) + "/offer/" + o.id + ".html";
    case ListLayout::B:
    case ListLayout::C:
      return "http://" + std::string(kTaobaoItemHost) + "/item.htm?id=" + o.id;
    case ListLayout::D:
      return "http://" + std::string(kMallDetailHost) + "/item.htm?id=" + o.id + "&spm=a1z10.3";
  }
  return "";
}

// Copies the offer's list title and list price into the entry, so later changes to an entry leave
// the offer unchanged.
ListEntry entryFor(ListLayout layout, const Offer& o) {
  return ListEntry{o.id, o.listTitle, o.listPrice, hrefFor(layout, o)};
}

// Lays `offers` out over pages of the given sizes.
std::vector<std::vector<ListEntry>> paginate(ListLayout layout,
                                             const std::vector<const Offer*>& offers,
                                             const std::vector<int>& sizes) {
  // Always makes one page per size. Once the offers run out, the remaining pages are pushed empty,
  // so the page count follows sizes rather than the number of offers.
  std::vector<std::vector<ListEntry>> pages;
  size_t next = 0;
  for (int size : sizes) {
    std::vector<ListEntry> page;
    for (int i = 0; i < size && next < offers.size(); ++i)
      page.push_back(entryFor(layout, *offers[next++]));
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace

// Entries with an empty offer id are skipped, such as the notice link on the one-page shop, so
// this can be lower than the number of entries.
int OfferList::offerCount() const {
  int n = 0;
  for (const auto& page : pages) {
    for (const auto& e : page) {
      if (!e.offerId.empty()) ++n;
    }
  }
  return n;
}

// Category lists use the same catId search as CatId lists; only OfferList and Keywords build on
// the stored address.
std::string OfferList::pageAddress(int page) const {
  const std::string p = std::to_string(page);
  switch (kind) {
    case ListKind::Shop:
      return "http://" + host + "/page/offerlist.htm?&pageNum=" + p;
    case ListKind::Scid:
      return "http://" + host + "/search.htm?&search=y&scid=" + key +
             "&viewType=grid&orderType=_hotsell&pageNum=" + p;
    case ListKind::CatId:
    case ListKind::Category:
      return "http://" + host + "/search.htm?&search=y&catId=" + key +
             "&viewType=grid&orderType=_hotsell&pageNum=" + p;
    case ListKind::OfferList:
    case ListKind::Keywords:
      return address + "?&pageNum=" + p;
  }
  return "";
}

std::string Offer::pageAddress() const {
  return "http://" + std::string(kOfferDetailHost) + "/offer/" + id + ".html";
}

std::string Picture::address() const {
  return "http://" + host + path + (query.empty() ? "" : "?" + query);
}

std::string Picture::requestAddress() const {
  return "http://" + host + percentEncodeNonAsciiGbk(path) + (query.empty() ? "" : "?" + query);
}

// Example: key "1234567" with rotation 3 gives r = 2, so the result is "67" + "12345" = "6712345".
// Rotation 1, or anything below 1, leaves the key unchanged.
std::string rotateKey(std::string_view key, int rotation) {
  // The stored key, rotated left by R-1, gives the key back: store it rotated right by R-1.
  const size_t n = key.size();
  if (n == 0 || rotation < 1) return std::string(key);
  const size_t r = static_cast<size_t>(rotation - 1) % n;
  return std::string(key.substr(n - r)) + std::string(key.substr(0, n - r));
}

// Shifts right by rotation modulo the length, not rotation minus one as keys do: a 10-character
// secret with rotation 3 becomes its last 3 characters followed by its first 7, and rotation 10
// leaves it unchanged.
std::string rotateSecret(std::string_view secret, int rotation) {
  const size_t n = secret.size();
  if (n == 0 || rotation < 1) return std::string(secret);
  const size_t r = static_cast<size_t>(rotation) % n;
  return std::string(secret.substr(n - r)) + std::string(secret.substr(0, n - r));
}

namespace {

// Joins the three parts with newlines, so a host and path split at different points give different
// keys as long as the parts hold no newline.
std::string pictureKey(std::string_view host, std::string_view path, std::string_view query) {
  std::string key;
  key.reserve(host.size() + path.size() + query.size() + 2);
  key.append(host).append(1, '\n').append(path).append(1, '\n').append(query);
  return key;
}

}  // namespace

// Builds in a fixed order: shops and their offers, then the lists over those offers, mall items,
// spare ids, the optional bulk shop, and the credentials. buildIndex comes last.
Catalogue Catalogue::generate(std::uint64_t seed, int bulkOffers) {
  Catalogue c;
  c.seed = seed;
  Builder b(c, seed);
  // The five shops add 468 offers (50, 200, 200, 13 and 5), so without a bulk shop the offer
  // vector does not grow past this reservation.
  c.offers.reserve(600);
  c.pictures.reserve(4000);

  // Shops: sizes chosen for a 50-offer list, a 200-offer run, a 40-page shop, a Tmall-style
  // shop and a one-page shop without a pager.
  const std::vector<ListPlan> plans = {
      {"shop-a.1688.com",
       ListLayout::A,
       {20, 20, 10},
       PageCountStyle::PageCount,
       OfferCountStyle::OfferCount,
       true},
      {"shop-b.1688.com", ListLayout::B, std::vector<int>(10, 20), PageCountStyle::ShortPageCount,
       OfferCountStyle::OfferCount, true},
      {"shop-c.1688.com", ListLayout::C, std::vector<int>(40, 5), PageCountStyle::PageCount,
       OfferCountStyle::OfferCount, true},
      {"shop-d.1688.com",
       ListLayout::D,
       {8, 5},
       PageCountStyle::ShortPageCount,
       OfferCountStyle::OfferCount,
       true},
      {"shop-e.1688.com",
       ListLayout::A,
       {6},
       PageCountStyle::PageCount,
       OfferCountStyle::OfferCount,
       false},
  };
  // For each shop, the positions in c.offers of its offers in list order. The lists below pick
  // offers by shop and position through these positions.
  std::vector<std::vector<size_t>> shopOffers(plans.size());
  for (size_t s = 0; s < plans.size(); ++s) {
    const ListPlan& plan = plans[s];
    Shop shop;
    shop.host = plan.host;
    shop.name = kShopNames[s];
    OfferList& list = shop.list;
    list.kind = ListKind::Shop;
    list.host = plan.host;
    list.address = "http://" + shop.host + "/page/offerlist.htm";
    list.layout = plan.layout;
    list.pageCountStyle = plan.pageCountStyle;
    list.offerCountStyle = plan.offerCountStyle;
    list.pager = plan.pager;
    for (size_t p = 0; p < plan.pageSizes.size(); ++p) {
      std::vector<ListEntry> page;
      for (int i = 0; i < plan.pageSizes[p]; ++i) {
        // An entry that yields no row: a "普通" link without "offer/…html".
        if (s == 4 && i == 2) {
          // This entry takes a page slot but adds no offer, so shop e's single page of six entries
          // holds five offers.
          page.push_back(
              {"", "店铺公告 新品上架", "0.00", "http://" + shop.host + "/page/notice.htm"});
          continue;
        }
        // The position is recorded before addOffer appends, so it equals the new offer's index.
        shopOffers[s].push_back(c.offers.size());
        const Offer& o = b.addOffer(shop.host);
        page.push_back(entryFor(plan.layout, o));
      }
      list.pages.push_back(std::move(page));
    }
    c.shops.push_back(std::move(shop));
  }
  // The one-page shop's last entry shows no price, so it gets none by position.
  c.shops[4].list.pages[0].back().price.clear();
  // The Tmall-style shop carries an offer the gateway does not know and one without a title.
  c.offers[shopOffers[3][1]].apiKnown = false;
  c.offers[shopOffers[3][2]].subject.clear();

  // Returns pointers into c.offers. paginate copies what it needs from them right away, before the
  // bulk shop can grow the vector.
  auto offersOf = [&](size_t s, size_t from, size_t count) {
    std::vector<const Offer*> out;
    for (size_t i = from; i < from + count && i < shopOffers[s].size(); ++i) {
      out.push_back(&c.offers[shopOffers[s][i]]);
    }
    return out;
  };
  // Keys shift with the seed by at most 8999: seed 12345 gives 12345 % 9000 = 3345, so
  // key(1200000) is "1203345".
  auto key = [&](int base) { return std::to_string(base + static_cast<int>(seed % 9000)); };

  {
    OfferList l;
    l.kind = ListKind::Scid;
    l.host = "shop-a.1688.com";
    l.key = key(1200000);
    l.address = "http://" + l.host + "/search.htm?&search=y&scid=" + l.key + "&viewType=grid";
    l.layout = ListLayout::A;
    l.pageCountStyle = PageCountStyle::PageCount;
    // The first 30 offers of shop a, as a 20-entry page and a 10-entry page.
    l.pages = paginate(l.layout, offersOf(0, 0, 30), {20, 10});
    c.lists.push_back(std::move(l));
  }
  {
    OfferList l;
    l.kind = ListKind::CatId;
    l.host = "shop-b.1688.com";
    l.key = key(50000);
    l.address = "http://" + l.host + "/search.htm?&search=y&catId=" + l.key + "&viewType=list";
    l.layout = ListLayout::B;
    l.pageCountStyle = PageCountStyle::ShortPageCount;
    l.pages = paginate(l.layout, offersOf(1, 0, 50), {20, 20, 10});
    c.lists.push_back(std::move(l));
  }
  {
    OfferList l;
    l.kind = ListKind::Category;
    l.host = "shop-c.1688.com";
    l.key = key(80000);
    l.address = "http://" + l.host + "/page/category-" + l.key + ".htm";
    l.layout = ListLayout::C;
    l.pageCountStyle = PageCountStyle::PageCount;
    l.offerCountStyle = OfferCountStyle::SearchCount;
    // Twelve offers of shop c over pages of 5, 5 and 2.
    l.pages = paginate(l.layout, offersOf(2, 0, 12), {5, 5, 2});
    c.lists.push_back(std::move(l));
  }
  {
    OfferList l;
    l.kind = ListKind::OfferList;
    l.host = "shop-d.1688.com";
    l.key = key(310000);
    l.address = "http://" + l.host + "/page/offerlist_" + l.key + ".htm";
    l.layout = ListLayout::D;
    l.pageCountStyle = PageCountStyle::None;
    l.offerCountStyle = OfferCountStyle::SearchCount;
    // Positions 3 to 8 of shop d, so the offer the gateway does not know (position 1) and the one
    // without a subject (position 2) are not on this list.
    l.pages = paginate(l.layout, offersOf(3, 3, 6), {6});
    c.lists.push_back(std::move(l));
  }
  {
    OfferList l;
    l.kind = ListKind::Keywords;
    l.host = "shop-b.1688.com";
    l.key = "连衣裙";
    l.address =
        "http://" + l.host + "/page/offerlist.htm?keywords=" + percentEncodeNonAsciiGbk(l.key);
    l.layout = ListLayout::B;
    l.pageCountStyle = PageCountStyle::PageCount;
    // Shop b's offers 50 to 76, on a full page and a page of seven.
    l.pages = paginate(l.layout, offersOf(1, 50, 27), {20, 7});
    c.lists.push_back(std::move(l));
  }
  {
    // This list gets no pages, so emptySearchAddress returns its address.
    OfferList l;
    l.kind = ListKind::Keywords;
    l.host = "shop-a.1688.com";
    l.key = "nothing";
    l.address = "http://" + l.host + "/page/offerlist.htm?keywords=nothing";
    l.layout = ListLayout::A;
    l.pageCountStyle = PageCountStyle::None;
    l.offerCountStyle = OfferCountStyle::SearchCount;
    c.lists.push_back(std::move(l));
  }

  // Tmall-like item pages for single mode: a title, no offer id.
  for (int i = 0; i < 2; ++i) {
    MallItem m;
    // Ids at or above 40000000000 plus a seed part below one million, so they are distinct from
    // each other and from offer ids, which stay below 39000130000 unless a bulk shop adds more
    // than 10000 offers.
    m.id = std::to_string(40000000000ULL + seed % 1000000 + static_cast<std::uint64_t>(i));
    m.title = std::string(kAdjectives[static_cast<size_t>(i)]) + "天猫正品 " +
              kItems[static_cast<size_t>(i)] + "-tmall.com天猫";
    m.address = "http://" + std::string(kMallDetailHost) + "/item.htm?id=" + m.id;
    c.mallItems.push_back(std::move(m));
  }

  // Spare ids 0 and 1 are removed offers and 2 and 3 are missing ones; none of them is an offer
  // id.
  for (int k = 0; k < 2; ++k) c.removedOfferIds.push_back(b.spareId(k));
  for (int k = 2; k < 4; ++k) c.missingOfferIds.push_back(b.spareId(k));

  // The bulk shop comes last: everything drawn before it is drawn as without it.
  if (bulkOffers > 0) {
    Shop shop;
    shop.host = std::string(kBulkShopHost);
    shop.name = "批量货源总汇";
    OfferList& list = shop.list;
    list.kind = ListKind::Shop;
    list.host = shop.host;
    list.address = "http://" + shop.host + "/page/offerlist.htm";
    list.layout = ListLayout::A;
    list.pageCountStyle = PageCountStyle::PageCount;
    list.offerCountStyle = OfferCountStyle::OfferCount;
    list.pager = true;
    c.offers.reserve(c.offers.size() + static_cast<size_t>(bulkOffers));
    // Pages of 20, with a shorter last page: 45 bulk offers give pages of 20, 20 and 5.
    for (int made = 0; made < bulkOffers;) {
      std::vector<ListEntry> page;
      for (int i = 0; i < 20 && made < bulkOffers; ++i, ++made) {
        page.push_back(entryFor(list.layout, b.addOffer(shop.host)));
      }
      list.pages.push_back(std::move(page));
    }
    c.shops.push_back(std::move(shop));
  }

  // Credentials: 7-digit keys, 10-character secrets.
  Rng keys(seed ^ 0xC0FFEE);
  // 56 characters: the alphabet without l, o, I, O, 0 and 1, which is why the index is taken
  // modulo 56.
  static const char* alphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (int i = 0; i < 4; ++i) {
    Credential cred;
    // From its own generator, so the keys do not depend on how many draws the builder made or on
    // bulkOffers. 1000000 plus a number below 9000000 always has seven digits.
    cred.appKey = std::to_string(1000000 + keys.next() % 9000000);
    for (int k = 0; k < 10; ++k) cred.appSecret += alphabet[keys.next() % 56];
    c.credentials.push_back(std::move(cred));
  }
  // Needs to run last: the find methods only trust the indexes while their sizes equal the
  // vectors' sizes.
  c.buildIndex();
  return c;
}

// Clears and refills both indexes. Call it again after offers or pictures change, or lookups fall
// back to scanning.
void Catalogue::buildIndex() {
  offerIndex_.clear();
  pictureIndex_.clear();
  offerIndex_.reserve(offers.size());
  pictureIndex_.reserve(pictures.size());
  // The first of equal keys wins, as a walk from the front would find it.
  for (size_t i = 0; i < offers.size(); ++i) offerIndex_.try_emplace(offers[i].id, i);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    pictureIndex_.try_emplace(pictureKey(p.host, p.path, p.query), i);
  }
}

const Offer* Catalogue::findOffer(std::string_view id) const {
  // With duplicate ids the index is smaller than offers, so every lookup scans. A miss in a
  // full-size index returns nullptr without scanning.
  if (offerIndex_.size() == offers.size() && !offers.empty()) {
    const auto it = offerIndex_.find(std::string(id));
    if (it == offerIndex_.end()) return nullptr;
    // An entry that points elsewhere, or past the end, drops through to the scan.
    if (it->second < offers.size() && offers[it->second].id == id) return &offers[it->second];
  }
  for (const auto& o : offers) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

bool Catalogue::isRemovedOffer(std::string_view id) const {
  return std::find(removedOfferIds.begin(), removedOfferIds.end(), id) != removedOfferIds.end();
}

const Shop* Catalogue::findShop(std::string_view host) const {
  for (const auto& s : shops) {
    if (s.host == host) return &s;
  }
  return nullptr;
}

// Shop lists are searched before the other lists. Addresses must match exactly, so a page address
// with pageNum finds nothing.
const OfferList* Catalogue::findList(std::string_view address) const {
  for (const auto& s : shops) {
    if (s.list.address == address) return &s.list;
  }
  for (const auto& l : lists) {
    if (l.address == address) return &l;
  }
  return nullptr;
}

const Picture* Catalogue::findPicture(std::string_view host, std::string_view path,
                                      std::string_view query) const {
  // As in findOffer: the index is used only when its size matches, and the fields are compared
  // again before the picture is returned.
  if (pictureIndex_.size() == pictures.size() && !pictures.empty()) {
    const auto it = pictureIndex_.find(pictureKey(host, path, query));
    if (it == pictureIndex_.end()) return nullptr;
    const Picture& p = pictures[it->second];
    if (p.host == host && p.path == path && p.query == query) return &p;
  }
  for (const auto& p : pictures) {
    if (p.host == host && p.path == path && p.query == query) return &p;
  }
  return nullptr;
}

const Credential* Catalogue::findCredential(std::string_view appKey) const {
  for (const auto& cred : credentials) {
    if (cred.appKey == appKey) return &cred;
  }
  return nullptr;
}

const MallItem* Catalogue::findMallItem(std::string_view id) const {
  for (const auto& m : mallItems) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// Returns the first list without pages, or an empty string when every list has pages.
std::string Catalogue::emptySearchAddress() const {
  for (const auto& l : lists) {
    if (l.pages.empty()) return l.address;
  }
  return "";
}

// Positions are 1-based and out-of-range ones are ignored: {1, 4, 9} with four credentials marks
// the first and the fourth.
void Catalogue::markUsedUp(const std::vector<int>& positions) {
  for (int p : positions) {
    if (p >= 1 && p <= static_cast<int>(credentials.size()))
      credentials[static_cast<size_t>(p - 1)].usedUp = true;
  }
}

// One element per credential in catalogue order, with CRLF line ends. Key and secret are rotated
// by the same rotation value but by different rules.
std::string Catalogue::logoXml(int rotation) const {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<keys>\r\n";
  for (const auto& cred : credentials) {
    out += "  <key appkey=\"" + rotateKey(cred.appKey, rotation) + "\" appsecret=\"" +
           rotateSecret(cred.appSecret, rotation) + "\" />\r\n";
  }
  out += "</keys>\r\n";
  return out;
}

namespace {

// pageCount counts pages, including empty ones, while offers and offerIds leave out entries
// without an offer id.
std::string listJson(const OfferList& l) {
  std::string out = "{\"kind\":" + quoted(kindName(l.kind)) + ",\"host\":" + quoted(l.host) +
                    ",\"key\":" + quoted(l.key) + ",\"address\":" + quoted(l.address) +
                    ",\"layout\":" + quoted(layoutName(l.layout)) +
                    ",\"pages\":" + std::to_string(l.pageCount()) +
                    ",\"offers\":" + std::to_string(l.offerCount()) +
                    ",\"pager\":" + (l.pager ? "true" : "false") + ",\"offerIds\":[";
  bool first = true;
  for (const auto& page : l.pages) {
    for (const auto& e : page) {
      if (e.offerId.empty()) continue;
      if (!first) out += ",";
      first = false;
      out += quoted(e.offerId);
    }
  }
  return out + "]}";
}

}  // namespace

// Writes the catalogue for outside use. Only the first five offers get page addresses here, while
// offerCount gives the full number.
std::string Catalogue::toJson() const {
  std::string out = "{\n\"seed\":" + std::to_string(seed) + ",\n";
  out += "\"hosts\":{\"offerDetail\":" + quoted(kOfferDetailHost) +
         ",\"mallDetail\":" + quoted(kMallDetailHost) + ",\"gateway\":" + quoted(kGatewayHost) +
         ",\"makerService\":" + quoted(kMakerHost) + ",\"taobaoItem\":" + quoted(kTaobaoItemHost) +
         "},\n";
  out += "\"makerServiceBase\":" + quoted("http://" + std::string(kMakerHost)) + ",\n";
  out += "\"shops\":[\n";
  for (size_t i = 0; i < shops.size(); ++i) {
    out += "{\"host\":" + quoted(shops[i].host) + ",\"name\":" + quoted(shops[i].name) +
           ",\"list\":" + listJson(shops[i].list) + "}" + (i + 1 < shops.size() ? ",\n" : "\n");
  }
  out += "],\n\"lists\":[\n";
  for (size_t i = 0; i < lists.size(); ++i) {
    out += listJson(lists[i]) + (i + 1 < lists.size() ? ",\n" : "\n");
  }
  out += "],\n\"emptySearch\":" + quoted(emptySearchAddress()) + ",\n";
  out += "\"offerPages\":[";
  for (size_t i = 0; i < offers.size() && i < 5; ++i) {
    out += (i ? "," : "") + quoted(offers[i].pageAddress());
  }
  out += "],\n\"mallPages\":[";
  for (size_t i = 0; i < mallItems.size(); ++i)
    out += (i ? "," : "") + quoted(mallItems[i].address);
  out += "],\n\"offerCount\":" + std::to_string(offers.size()) + ",\n";
  auto idList = [](const std::vector<std::string>& ids) {
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + quoted(ids[i]);
    return text + "]";
  };
  out += "\"removedOffers\":" + idList(removedOfferIds) + ",\n";
  out += "\"missingOffers\":" + idList(missingOfferIds) + ",\n";
  // Credentials are written as stored, unrotated, together with their usedUp flags.
  out += "\"credentials\":[";
  for (size_t i = 0; i < credentials.size(); ++i) {
    out += std::string(i ? "," : "") + "{\"appKey\":" + quoted(credentials[i].appKey) +
           ",\"appSecret\":" + quoted(credentials[i].appSecret) +
           ",\"usedUp\":" + (credentials[i].usedUp ? "true" : "false") + "}";
  }
  out += "]\n}\n";
  return out;
}

}  // namespace tessavo::sandbox

#pragma once
// The sandbox catalogue: every shop, list, offer, picture and credential the sandbox serves,
// generated deterministically from a seed. The same seed always gives the same catalogue, so a
// test can start `tessavo-sandbox --seed S`, build `Catalogue::generate(S)` in-process and compute
// what the program must produce from what the sandbox serves.
//
// All texts are UTF-8. The sandbox converts them to GBK at its edge (pages) or sends them as UTF-8
// (Open API answers). Every Chinese text is representable in GBK.
//
// The structure (number of shops, their layouts and sizes, the lists, the edge cases) does not
// depend on the seed; ids, titles, prices, SKUs and credentials do.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessavo::sandbox {

// Host names the sandbox answers for (by the Host header, or the host of a proxy-form request).
inline constexpr std::string_view kOfferDetailHost = "detail.1688.com";  // single-offer pages
inline constexpr std::string_view kMallDetailHost = "detail.tmall.com";  // Tmall pages, no offer id
inline constexpr std::string_view kSearchHost = "s.1688.com";  // search results of later designs
inline constexpr std::string_view kGatewayHost = "gw.open.1688.com";     // Open API gateway
inline constexpr std::string_view kMakerHost = "service.tessavo.example";  // serves /logo.xml
inline constexpr std::string_view kTaobaoItemHost = "item.taobao.com";     // default item host
inline constexpr std::string_view kBulkShopHost = "shop-n.1688.com";  // --offers N: N more offers
// Picture hosts: two on the Taobao image space (names contain "taobao"), two elsewhere.
inline constexpr std::string_view kTaobaoImageHost = "img01.taobaocdn.com";
inline constexpr std::string_view kTaobaoImageHost2 = "img.taobao.com";
inline constexpr std::string_view kAlicdnImageHost = "cbu01.alicdn.com";
inline constexpr std::string_view kChinaImageHost = "img.china.alibaba.com";
// Requests whose host is none of the above (127.0.0.1:port, localhost, ...) are served the
// gateway and /logo.xml, so the gateway host and the service base may also be set to the
// sandbox's own address without a proxy.

// The four list-page layouts ("普通", "旺铺", "店铺街", "新天猫").
enum class ListLayout { A, B, C, D };

// How a list page states its page count.
enum class PageCountStyle {
  PageCount,       // <em class="page-count">N</em>页
  ShortPageCount,  // <b class="ui-page-s-len">P/N</b> (P = the page shown)
  None,            // no page-count marker at all
};

// How a list page states its offer count.
enum class OfferCountStyle {
  OfferCount,   // offer-count">N</em>条
  SearchCount,  // 共搜索到<em>N</span></em>个符合条件的产品
};

// What a list page shows for one offer. The reader's row follows from it: layout A gives
// id = the part of `href` between "offer/" and ".html" (empty when absent: no row), url = href;
// layouts B, C and D give id = the id in `href` (layout D: up to the first "&"; every layout-D
// link carries one) and url = "http://" + taobaoItemHost + "/item.htm?id=" + id.
struct ListEntry {
  std::string offerId;  // the id a reader must extract; empty when the entry yields no row
  std::string title;    // the title text on the page (no double quotes)
  std::string price;    // the price text on the page; empty when the page shows none for it
                        // (only ever the last entries of a page, as prices match by position)
  std::string href;     // the link on the page
};

enum class ListKind {
  Shop,       // http://HOST/page/offerlist.htm, pages ?&pageNum=P
  Scid,       // shop category by scid=
  CatId,      // category by catId=
  Category,   // category by category-ID.htm (pages through search.htm?...&catId=)
  OfferList,  // http://HOST/page/offerlist_N.htm, pages ADDRESS?&pageNum=P
  Keywords,   // http://HOST/page/offerlist.htm?keywords=K, pages ADDRESS?&pageNum=P
};

// A shop's whole list, or one category or search list of a shop.
struct OfferList {
  ListKind kind = ListKind::Shop;
  std::string host;     // the shop host
  std::string key;      // scid / catId / category id / offerlist number / keyword; empty for Shop
  std::string address;  // the address a user pastes (its first page)
  ListLayout layout = ListLayout::A;
  PageCountStyle pageCountStyle = PageCountStyle::PageCount;
  OfferCountStyle offerCountStyle = OfferCountStyle::OfferCount;
  bool pager = true;  // the page carries the "分页器" marker after the offers
  std::vector<std::vector<ListEntry>> pages;  // pages[0] is page 1

  int pageCount() const { return static_cast<int>(pages.size()); }
  // Entries yielding a row, over all pages (the number the count marker shows is offerCount()).
  int offerCount() const;
  // The address the readers build for page P (1-based), with the default setting values.
  std::string pageAddress(int page) const;
};

struct Shop {
  std::string host;  // e.g. "shop-a.1688.com"
  std::string name;  // Chinese shop name, shown in the page title
  OfferList list;    // kind Shop
};

// One SKU of skuArray. A one-level SKU has no children and carries all fields (saleCount is
// never empty). A two-level SKU carries fid and value and its children; its own specId, price,
// retailPrice, canBookCount and saleCount are empty and written as no element at all.
// An empty field of a child or one-level SKU is written as an empty element.
struct Sku {
  std::string fid, value, specId, price, retailPrice, canBookCount, saleCount;
  std::vector<Sku> children;
};

struct Feature {
  std::string fid, value;
};

struct PriceRange {
  std::string range, price;  // range such as "1-9", "≥10", "-5"
};

struct SkuPic {
  std::string key;  // the element name inside <3216> (a colour name)
  std::string url;  // its text
};

struct Offer {
  std::string id;         // numeric id
  std::string shopHost;   // the shop whose lists show it ("" for offers on no list)
  std::string listTitle;  // the title its list entries show
  std::string listPrice;  // the price its list entries show

  // Single-offer page at pageAddress(): holds offer_id:"ID", and a title element whose text is
  // pageTitle; titleTagWithSpace pages write "<title >" instead of "<title>".
  std::string pageTitle;
  bool titleTagWithSpace = false;

  // offer.get: apiKnown false gives the unknown-offer error answer.
  bool apiKnown = true;
  // The answer's element texts, as written (UTF-8, entity references such as "&amp;" as they
  // stand; never a double quote, "<" or ">" outside details).
  std::string subject, amount, productUnitWeight, unit, retailPrice, postCategryId, sendGoodsId,
      freightTemplateId, termOfferProcess, isSkuTradeSupported, amountOnSale;
  std::vector<Feature> productFeatureList;
  std::vector<PriceRange> priceRanges;
  std::vector<Sku> skuArray;
  std::vector<SkuPic> skuPics;
  std::vector<std::string> imageList;  // originalImageURI values, complete "http://" addresses
  std::string details;                 // description HTML, sent inside CDATA

  std::string pageAddress() const;  // "http://detail.1688.com/offer/ID.html"
};

// A Tmall-like item page: a title but no offer id.
struct MallItem {
  std::string id;
  std::string title;
  std::string address;  // "http://detail.tmall.com/item.htm?id=ID"
};

enum class PictureKind { Jpeg, Png, Gif, Bmp, Missing };

// One picture address. Missing pictures answer 404.
struct Picture {
  std::string host;
  std::string path;   // decoded, UTF-8 (may hold Chinese characters)
  std::string query;  // exactly as it must arrive, "" for none ("id=5&size=big")
  PictureKind kind = PictureKind::Jpeg;
  std::string bytes;  // the file; empty for Missing

  // "http://" + host + path (+ "?" + query): the address as written in answers (raw UTF-8).
  std::string address() const;
  // The address as a client must request it: non-ASCII path characters percent-encoded as GBK.
  std::string requestAddress() const;
};

struct Credential {
  std::string appKey;     // 7 characters
  std::string appSecret;  // 10 characters
  bool usedUp = false;    // the gateway answers "used up" for every call signed with it
};

// The stored forms of /logo.xml for rotation R (1..7): unrotating them with R gives the key and
// secret back.
std::string rotateKey(std::string_view key, int rotation);
std::string rotateSecret(std::string_view secret, int rotation);

class Catalogue {
 public:
  // The catalogue of `seed`. With `bulkOffers` > 0 a sixth shop, kBulkShopHost (layout A, 20
  // offers a page), lists that many further offers, made like every other; the rest of the
  // catalogue stays exactly what it is without them.
  static Catalogue generate(std::uint64_t seed, int bulkOffers = 0);

  std::uint64_t seed = 0;
  std::vector<Shop> shops;
  // Category and search lists of the shops, including one empty keyword search (no entries,
  // count 0) — its address is emptySearchAddress().
  std::vector<OfferList> lists;
  std::vector<Offer> offers;  // every offer the gateway and the detail host know, in list order
  std::vector<MallItem> mallItems;
  std::vector<Picture> pictures;
  std::vector<Credential> credentials;  // in /logo.xml order; position i is credential i+1
  // Offer ids the detail host knows only as a taken-down offer ("商品已下架") and ids it answers
  // 404 for; the gateway knows neither. No list shows them.
  std::vector<std::string> removedOfferIds;
  std::vector<std::string> missingOfferIds;

  const Offer* findOffer(std::string_view id) const;
  const Shop* findShop(std::string_view host) const;
  const OfferList* findList(std::string_view address) const;
  // host + decoded UTF-8 path + raw query; nullptr when unknown.
  const Picture* findPicture(std::string_view host, std::string_view path,
                             std::string_view query) const;
  const Credential* findCredential(std::string_view appKey) const;
  const MallItem* findMallItem(std::string_view id) const;
  bool isRemovedOffer(std::string_view id) const;
  std::string emptySearchAddress() const;

  // Rebuilds the lookup by id and by address that findOffer and findPicture use (generate does
  // it); needed only after offers or pictures were added or changed by hand. Without it the
  // lookups still answer, by a walk over every entry.
  void buildIndex();

  // Marks credentials (1-based positions) as used up.
  void markUsedUp(const std::vector<int>& positions);

  // The /logo.xml document (UTF-8 XML) with every credential in stored form for `rotation`.
  std::string logoXml(int rotation) const;

  // Shops, list addresses and page counts, offer ids, credentials, the special addresses, as
  // one JSON object (what `tessavo-sandbox --catalogue` prints).
  std::string toJson() const;

 private:
  // Positions in offers and pictures, so that a catalogue of any size is served without a walk
  // over it per request.
  std::unordered_map<std::string, size_t> offerIndex_;
  std::unordered_map<std::string, size_t> pictureIndex_;
};

}  // namespace tessavo::sandbox

// The catalogue and what the sandbox renders from it, checked in-process against the core's own
// readers: the list-page reader, the XML reader and offer record, the credential pool, the
// signed offer.get address and the image-kind sniffing.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Catalogue.h"
#include "Gateway.h"
#include "Images.h"
#include "OfferPages.h"
#include "Pages.h"
#include "itemlist/ItemList.h"
#if __has_include("discovery/PageLayouts.h")
#include "discovery/PageLayouts.h"
// Defined only when the page-reader header exists. Both expectedRows and the page-reader test
// compile their real bodies only under this macro; without it the test skips.
#define TESSAVO_HAVE_PAGE_READER 1
#endif
#include "openapi/CredentialPool.h"
#include "openapi/OfferRequest.h"
#include "openapi/XmlDocument.h"
#include "package/ImageFetch.h"
#include "package/OfferRecord.h"
#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo::sandbox {
namespace {

// XML path to the offer node of a gateway answer. Tests append a field name to it, for example kT
// + "/subject".
const std::string kT = "rsp/Responses/Response/Result/result/toReturn";

// The catalogue is generated once, with a fixed seed, on first use, and is shared read-only by the
// tests below. Tests that change a catalogue, such as marking credentials used up, generate their
// own copy.
const Catalogue& catalogue() {
  static const Catalogue c = Catalogue::generate(20130801);
  return c;
}

// The rows a list-page reader must produce for page P of a list.
#ifdef TESSAVO_HAVE_PAGE_READER
std::vector<ItemEntry> expectedRows(const OfferList& list, int page,
                                    const std::string& itemHost = "item.taobao.com") {
  // Precondition: page runs from 1 to list.pageCount(); it is 1-based, so page 1 reads pages[0].
  std::vector<ItemEntry> rows;
  for (const auto& e : list.pages[static_cast<size_t>(page - 1)]) {
    // Entries without an offer id must produce no row, so the reader is expected to pass over
    // them.
    if (e.offerId.empty()) continue;
    const std::string url =
        list.layout == ListLayout::A ? e.href : "http://" + itemHost + "/item.htm?id=" + e.offerId;
    rows.push_back(ItemEntry{e.title, e.price, url, e.offerId});
  }
  return rows;
}
#endif

// Shop lists come first, then the standalone lists. The pointers point into c, so they are valid
// only while c lives; for catalogue() that is the whole run.
std::vector<const OfferList*> allLists(const Catalogue& c) {
  std::vector<const OfferList*> out;
  for (const auto& s : c.shops) out.push_back(&s.list);
  for (const auto& l : c.lists) out.push_back(&l);
  return out;
}

TEST(SandboxCatalogue, SameSeedSameCatalogueOtherSeedOtherIdsSameShape) {
  const Catalogue a = Catalogue::generate(5);
  const Catalogue b = Catalogue::generate(5);
  const Catalogue c = Catalogue::generate(6);
  // Equal seeds must give byte-identical JSON. A different seed must change the ids and keys but
  // keep every count and page count, so tests can rely on the shape whatever the seed.
  EXPECT_EQ(a.toJson(), b.toJson());
  EXPECT_NE(a.toJson(), c.toJson());
  ASSERT_EQ(a.offers.size(), c.offers.size());
  EXPECT_NE(a.offers[0].id, c.offers[0].id);
  EXPECT_NE(a.credentials[0].appKey, c.credentials[0].appKey);
  ASSERT_EQ(a.shops.size(), c.shops.size());
  for (size_t i = 0; i < a.shops.size(); ++i) {
    EXPECT_EQ(a.shops[i].list.pageCount(), c.shops[i].list.pageCount());
  }
  // Offer ids are unique.
  std::set<std::string> ids;
  for (const auto& o : a.offers) ids.insert(o.id);
  EXPECT_EQ(ids.size(), a.offers.size());
}

// The bulk shop adds offers after everything else: the seed's catalogue stays what it was, and
// every offer and picture of either part is found by its id or address.
TEST(SandboxCatalogue, BulkOffersLeaveTheSeedsCatalogueAsItWas) {
  const Catalogue a = Catalogue::generate(5);
  // The second argument adds that many bulk offers. The checks below show they are appended after
  // everything the seed alone produces.
  const Catalogue b = Catalogue::generate(5, 45);
  ASSERT_EQ(b.offers.size(), a.offers.size() + 45);
  for (size_t i = 0; i < a.offers.size(); ++i) {
    // Comparing the rendered XML of the first a.offers.size() offers proves the seed's offers are
    // unchanged, field by field, and in the same positions.
    EXPECT_EQ(renderOfferXml(b.offers[i]), renderOfferXml(a.offers[i])) << i;
  }
  ASSERT_GT(b.pictures.size(), a.pictures.size());
  for (size_t i = 0; i < a.pictures.size(); ++i) {
    EXPECT_EQ(b.pictures[i].address(), a.pictures[i].address()) << i;
    EXPECT_EQ(b.pictures[i].bytes, a.pictures[i].bytes) << i;
  }
  ASSERT_EQ(b.shops.size(), a.shops.size() + 1);
  for (size_t i = 0; i < a.shops.size(); ++i) {
    for (int p = 1; p <= a.shops[i].list.pageCount(); ++p) {
      // Every page of every original shop must render identically, so the bulk offers never land
      // in an existing shop's list.
      EXPECT_EQ(renderListPage(b, b.shops[i].list, p), renderListPage(a, a.shops[i].list, p));
    }
  }
  EXPECT_EQ(b.credentials[0].appSecret, a.credentials[0].appSecret);
  EXPECT_EQ(b.removedOfferIds, a.removedOfferIds);

  const Shop& bulk = b.shops.back();
  EXPECT_EQ(bulk.host, kBulkShopHost);
  // With 20 offers per page, 45 offers fill 20 + 20 + 5, which gives 3 pages.
  EXPECT_EQ(bulk.list.pageCount(), 3);  // 20 + 20 + 5
  EXPECT_EQ(bulk.list.offerCount(), 45);
  // The bulk list's last entry is the catalogue's last offer, so the bulk shop's offers are the
  // ones appended at the end.
  EXPECT_EQ(bulk.list.pages.back().back().offerId, b.offers.back().id);

  std::set<std::string> ids;
  for (const Offer& o : b.offers) {
    ids.insert(o.id);
    // findOffer must return the address of the stored offer itself, not a copy.
    EXPECT_EQ(b.findOffer(o.id), &o);
  }
  EXPECT_EQ(ids.size(), b.offers.size());
  // Taken-down ids and the empty id both must find nothing.
  for (const std::string& id : b.removedOfferIds) EXPECT_EQ(b.findOffer(id), nullptr);
  EXPECT_EQ(b.findOffer(""), nullptr);
  for (const Picture& p : b.pictures) {
    const Picture* found = b.findPicture(p.host, p.path, p.query);
    ASSERT_NE(found, nullptr) << p.address();
    EXPECT_EQ(found->address(), p.address());
  }
  // Lookup is exact: a path with one extra character is not found.
  EXPECT_EQ(b.findPicture(b.pictures[0].host, b.pictures[0].path + "x", ""), nullptr);
  // A copy answers from its own offers.
  const Catalogue copy = b;
  // The pointer must point into copy.offers. Any lookup state the catalogue keeps must therefore
  // refer to the copy's own storage after copying, never to the source's.
  EXPECT_EQ(copy.findOffer(b.offers.back().id), &copy.offers.back());
}

TEST(SandboxCatalogue, HoldsTheSizesTheEndToEndTestsNeed) {
  const Catalogue& c = catalogue();
  // Each flag is OR-ed over all lists, so each only needs one list to match. Together they cover a
  // 50-offer list, a run of 200 or more, a 40-page list, and a one-page shop without a pager.
  bool list50 = false, run200 = false, pages40 = false, onePageNoPager = false;
  for (const OfferList* l : allLists(c)) {
    list50 |= l->offerCount() == 50;
    run200 |= l->offerCount() >= 200;
    pages40 |= l->pageCount() == 40;
    onePageNoPager |= l->kind == ListKind::Shop && l->pageCount() == 1 && !l->pager;
  }
  EXPECT_TRUE(list50);
  EXPECT_TRUE(run200);
  EXPECT_TRUE(pages40);
  EXPECT_TRUE(onePageNoPager);
  std::set<ListLayout> layouts;
  for (const auto& s : c.shops) layouts.insert(s.list.layout);
  // The shops together use all four layouts, A to D.
  EXPECT_EQ(layouts.size(), 4u);
  std::set<ListKind> kinds;
  for (const auto& l : c.lists) kinds.insert(l.kind);
  EXPECT_EQ(kinds.size(), 5u);  // scid, catId, category, offerlist_, keywords
  EXPECT_FALSE(c.emptySearchAddress().empty());
  // Four credentials, each with a 7-character key and a 10-character secret. The gateway test's
  // "unknown key" case uses a 7-digit key of the same length.
  EXPECT_EQ(c.credentials.size(), 4u);
  for (const auto& cred : c.credentials) {
    EXPECT_EQ(cred.appKey.size(), 7u);
    EXPECT_EQ(cred.appSecret.size(), 10u);
  }
}

TEST(SandboxCatalogue, CarriesTheEdgeCasesOfTheAnswers) {
  const Catalogue& c = catalogue();
  // Each flag below records whether at least one offer shows that edge case, so the catalogue as a
  // whole must carry all of them.
  bool amp = false, star = false, question = false, bar = false;
  std::set<std::string> ranges;
  bool oneLevel = false, twoLevel = false, skuWithoutPrice = false, capitalTrue = false;
  bool taobaoImg = false, otherImg = false, background = false, ampQuery = false, chinese = false,
       twice = false, unknown = false, noSubject = false, spacedTitle = false;
  for (const auto& o : c.offers) {
    amp |= o.subject.find("&amp;") != std::string::npos;
    star |= o.subject.find('*') != std::string::npos;
    question |= o.subject.find('?') != std::string::npos;
    bar |= o.subject.find('|') != std::string::npos;
    for (const auto& r : o.priceRanges) ranges.insert(r.range);
    for (const auto& s : o.skuArray) {
      (s.children.empty() ? oneLevel : twoLevel) = true;
      // A one-level SKU may carry no price of its own.
      skuWithoutPrice |= s.children.empty() && s.price.empty();
    }
    // The capitalised "True" must occur as well as the lower-case form; the offer-record test maps
    // only "true" to "1".
    capitalTrue |= o.isSkuTradeSupported == "True";
    taobaoImg |= o.details.find("src=\"http://img01.taobaocdn.com/") != std::string::npos;
    otherImg |= o.details.find("src=\"http://cbu01.alicdn.com/") != std::string::npos;
    background |= o.details.find("background=\"http://") != std::string::npos;
    ampQuery |= o.details.find("&amp;size=big\"") != std::string::npos;
    chinese |= o.details.find("/宝贝图片/") != std::string::npos;
    // Finds the first occurrence, then searches again from the next byte, so "twice" means the
    // same picture name appears at least twice in one description.
    const size_t same = o.details.find("T2same.jpg");
    twice |=
        same != std::string::npos && o.details.find("T2same.jpg", same + 1) != std::string::npos;
    unknown |= !o.apiKnown;
    // The offer is known to the gateway yet has an empty subject, which is a different case from
    // an offer the gateway does not know at all.
    noSubject |= o.apiKnown && o.subject.empty();
    spacedTitle |= o.titleTagWithSpace;
  }
  EXPECT_TRUE(amp && star && question && bar);
  // The ranges cover a bounded range "1-9", an open-ended "≥10", and "-5", which has no start.
  EXPECT_TRUE(ranges.count("1-9") && ranges.count("≥10") && ranges.count("-5"));
  EXPECT_TRUE(oneLevel && twoLevel && skuWithoutPrice && capitalTrue);
  EXPECT_TRUE(taobaoImg && otherImg && background && ampQuery && chinese && twice);
  EXPECT_TRUE(unknown && noSubject && spacedTitle);
  // The very first offer of the first shop carries the description edge cases, so a one-offer
  // test meets them all.
  const Offer& first = c.offers.front();
  for (const char* needle : {"taobaocdn.com", "alicdn.com", "background=", "&amp;size=big",
                             "/宝贝图片/", "T2same.jpg"}) {
    EXPECT_NE(first.details.find(needle), std::string::npos) << needle;
  }
  // Every text is representable in GBK.
  for (const auto& o : c.offers) {
    EXPECT_EQ(gbkRepresentable(o.subject), o.subject);
    EXPECT_EQ(gbkRepresentable(o.details), o.details);
  }
}

TEST(SandboxCatalogue, EveryReferencedPictureIsInTheCatalogue) {
  const Catalogue& c = catalogue();
  auto resolve = [&](const std::string& address) -> const Picture* {
    // "http://host/path?query" with "&amp;" standing for "&" in descriptions.
    std::string a = replaceAll(address, "&amp;", "&");
    if (a.rfind("http://", 0) != 0) return nullptr;
    const size_t slash = a.find('/', 7);
    const size_t q = a.find('?', slash);
    return c.findPicture(a.substr(7, slash - 7), a.substr(slash, q - slash),
                         q == std::string::npos ? "" : a.substr(q + 1));
  };
  int missing = 0;
  for (const auto& o : c.offers) {
    for (const auto& url : o.imageList) {
      const Picture* p = resolve(url);
      ASSERT_NE(p, nullptr) << url;
      // A picture of kind Missing still resolves in the catalogue. It is counted here because such
      // pictures are expected to answer 404.
      missing += p->kind == PictureKind::Missing;
    }
    for (const auto& sp : o.skuPics) EXPECT_NE(resolve(sp.url), nullptr) << sp.url;
    size_t at = 0;
    while ((at = o.details.find("=\"http://", at)) != std::string::npos) {
      const size_t end = o.details.find('"', at + 2);
      const std::string url = o.details.substr(at + 2, end - at - 2);
      const Picture* p = resolve(url);
      ASSERT_NE(p, nullptr) << url;
      missing += p->kind == PictureKind::Missing;
      at = end;
    }
  }
  // Some referenced pictures must be of kind Missing, so tests meet failing downloads.
  EXPECT_GT(missing, 0);  // a few 404s among them
}

TEST(SandboxCatalogue, PictureBytesSniffAsTheirKind) {
  struct Case {
    std::string bytes;
    const char* kind;
    const char* magic;
  };
  // Each case pairs generated bytes with the kind the core's sniffer must report and the leading
  // bytes the format requires.
  const Case cases[] = {
      {makeJpeg(0), "jpg", "\xFF\xD8\xFF\xE0"},
      {makeJpeg(255), "jpg", "\xFF\xD8\xFF\xE0"},
      {makePng(1, 2, 3), "png", "\x89PNG\r\n\x1A\n"},
      {makeGif(1, 2, 3), "gif", "GIF89a"},
      {makeBmp(1, 2, 3), "bmp", "BM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SniffImageKind(c.bytes), c.kind);
    EXPECT_EQ(c.bytes.substr(0, std::string(c.magic).size()), c.magic);
  }
  // JPEG ends with its end-of-image marker; BMP states its own size.
  const std::string jpeg = makeJpeg(77);
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  const std::string bmp = makeBmp(1, 2, 3);
  // Only the low byte of the BMP size field, at offset 2, is compared, so this holds only while
  // the whole file is under 256 bytes.
  EXPECT_EQ(static_cast<unsigned char>(bmp[2]), bmp.size());
  // Different pictures have different bytes, so a test can tell which one was saved.
  std::set<std::string> distinct;
  for (const auto& p : catalogue().pictures) {
    if (p.kind != PictureKind::Missing) distinct.insert(p.bytes);
  }
  // More than 200 distinct byte strings among the pictures that exist, so a saved file identifies
  // its source picture.
  EXPECT_GT(distinct.size(), 200u);
}

TEST(SandboxCatalogue, ListPagesReadBackByThePageReader) {
#ifndef TESSAVO_HAVE_PAGE_READER
  GTEST_SKIP() << "the list-page reader is not in this build";
#else
  const Catalogue& c = catalogue();
  PageLayoutReader reader;
  // Maps the sandbox's layout letters to the layout the reader must detect on each page.
  const std::map<ListLayout, PageLayout> layouts = {{ListLayout::A, PageLayout::kPlain},
                                                    {ListLayout::B, PageLayout::kWangpu},
                                                    {ListLayout::C, PageLayout::kShopStreet},
                                                    {ListLayout::D, PageLayout::kNewTmall}};
  int pagesRead = 0;
  for (const OfferList* l : allLists(c)) {
    for (int p = 1; p <= l->pageCount(); ++p) {
      const std::string page = renderListPage(c, *l, p);
      // The reader gets only the text before the pager. The host passed here must match
      // expectedRows' default, or the built addresses would differ.
      const PageRows rows = reader.read(textBeforePager(page), "item.taobao.com");
      EXPECT_EQ(rows.layout, layouts.at(l->layout)) << l->address << " page " << p;
      EXPECT_EQ(rows.rows, expectedRows(*l, p)) << l->address << " page " << p;
      ++pagesRead;
    }
  }
  // Guards against the loop passing trivially on an empty catalogue: more than 60 pages must
  // actually be read.
  EXPECT_GT(pagesRead, 60);
#endif
}

TEST(SandboxCatalogue, ListPagesCarryTheCountMarkers) {
  const Catalogue& c = catalogue();
  for (const OfferList* l : allLists(c)) {
    const std::string page = renderListPage(c, *l, 1);
    int total = 0;
    // The marker on page 1 states the total across all pages, not the count on page 1.
    for (const auto& p : l->pages) total += static_cast<int>(p.size());
    const std::string count =
        l->offerCountStyle == OfferCountStyle::OfferCount
            ? TextBetween(page, "offer-count\">", "</em>条")
            : TextBetween(page, "共搜索到<em>", "</span></em>个符合条件的产品");
    EXPECT_EQ(count, std::to_string(total)) << l->address;
    std::string pages = TextBetween(page, "<em class=\"page-count\">", "</em>页");
    // If the long page-count marker is absent, the short one is tried. The list style decides
    // which of the two, if any, should be present.
    if (pages.empty()) pages = TextBetween(page, "<b class=\"ui-page-s-len\">", "</b>");
    switch (l->pageCountStyle) {
      case PageCountStyle::PageCount:
        EXPECT_EQ(pages, std::to_string(l->pageCount()));
        break;
      case PageCountStyle::ShortPageCount:
        EXPECT_EQ(pages, "1/" + std::to_string(l->pageCount()));
        // The short style reads "1/N" on page 1, so an integer reader takes the current page, 1,
        // rather than the page count.
        EXPECT_EQ(readInteger(pages), 1);  // what a reader makes of "1/N"
        break;
      case PageCountStyle::None:
        EXPECT_EQ(pages, "");
        break;
    }
    // The pager block is present exactly when the list says it has a pager.
    EXPECT_EQ(page.find("分页器") != std::string::npos, l->pager) << l->address;
  }
  const OfferList* empty = c.findList(c.emptySearchAddress());
  ASSERT_NE(empty, nullptr);
  // The empty search renders a count of 0 in the long marker style.
  EXPECT_NE(renderListPage(c, *empty, 1).find("共搜索到<em>0</span></em>个符合条件的产品"),
            std::string::npos);
}

TEST(SandboxCatalogue, ReaderPageAddressesFollowTheListKind) {
  const Catalogue& c = catalogue();
  for (const auto& l : c.lists) {
    const std::string p2 = l.pageAddress(2);
    switch (l.kind) {
      case ListKind::Scid:
        EXPECT_EQ(p2, "http://" + l.host + "/search.htm?&search=y&scid=" + l.key +
                          "&viewType=grid&orderType=_hotsell&pageNum=2");
        // The key also appears in the list's own address, between "&scid=" and the next '&'.
        EXPECT_EQ(TrimSpaces(TextBetween(l.address, "&scid=", "&")), l.key);
        break;
      case ListKind::CatId:
        EXPECT_EQ(TrimSpaces(TextBetween(l.address, "&catId=", "&")), l.key);
        // CatId checks its key in the address, then shares the catId page address with Category.
        [[fallthrough]];
      case ListKind::Category:
        EXPECT_EQ(p2, "http://" + l.host + "/search.htm?&search=y&catId=" + l.key +
                          "&viewType=grid&orderType=_hotsell&pageNum=2");
        if (l.kind == ListKind::Category) {
          // A Category list carries its key in the address as "category-<key>.", yet its reader
          // pages use the catId form.
          EXPECT_EQ(TrimSpaces(TextBetween(l.address, "category-", ".")), l.key);
        }
        break;
      case ListKind::OfferList:
      case ListKind::Keywords:
        // These kinds append "?&pageNum=N" to the list's own address.
        EXPECT_EQ(p2, l.address + "?&pageNum=2");
        break;
      case ListKind::Shop:
        // Standalone lists must never be of kind Shop; shop lists are reached through c.shops.
        ADD_FAILURE();
        break;
    }
  }
  // Shop lists page through /page/offerlist.htm on the shop's own host.
  EXPECT_EQ(c.shops[0].list.pageAddress(3),
            "http://" + c.shops[0].host + "/page/offerlist.htm?&pageNum=3");
}

TEST(SandboxCatalogue, OfferPagesHoldIdAndTitle) {
  // What a single-offer add reads from a page of either design: the id (the offer_id marker on
  // design-A pages, else the address) and the <title> element (some written "<title >").
  const Catalogue& c = catalogue();
  int spaced = 0;
  for (const auto& o : c.offers) {
    for (char design : {'A', 'B'}) {
      // pageDesignFor(id, 'A' or 'B') gives the design of that family used for this offer.
      const PageBytes page = renderDesignPage(o, pageDesignFor(o.id, design));
      // GBK bodies are converted first, so the UTF-8 markers and titles below can be matched.
      const std::string text = page.contentType.find("gbk") != std::string::npos
                                   ? gbkToUtf8(page.body)
                                   : page.body;
      if (design == 'A') {
        // Design A writes offer_id:"<id>". The value is trimmed and compared with its quotes.
        EXPECT_EQ(TrimSpaces(TextBetween(text, "offer_id:", ",")), "\"" + o.id + "\"");
      } else {
        EXPECT_EQ(TextBetween(text, "offer_id:\"", "\","), "");
      }
      std::string title = TextBetween(text, "<title>", "</title>");
      if (o.titleTagWithSpace) {
        // A spaced tag is not found by the plain "<title>" search, so a reader that tries only
        // that form would miss the title.
        EXPECT_EQ(title, "");
        title = TextBetween(text, "<title >", "</title>");
        ++spaced;
      }
      EXPECT_EQ(title, o.pageTitle);
    }
  }
  EXPECT_GT(spaced, 0);
  for (const auto& m : c.mallItems) {
    const std::string page = renderMallPage(m);
    // Mall pages carry no offer id marker; a reader must take the id from elsewhere.
    EXPECT_EQ(TextBetween(page, "offer_id:\"", "\","), "");
    EXPECT_EQ(TextBetween(page, "<title>", "</title>"), m.title);
  }
}

TEST(SandboxCatalogue, OfferAnswerReadsBackThroughTheXmlReader) {
  const Catalogue& c = catalogue();
  for (const auto& o : c.offers) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load(renderOfferXml(o))) << o.id;
    EXPECT_EQ(doc.GetValue(kT + "/subject"), o.subject);
    EXPECT_EQ(doc.GetValue(kT + "/details"), o.details);
    EXPECT_EQ(doc.GetValue(kT + "/retailPrice/amount"), o.retailPrice);
    EXPECT_EQ(doc.GetValue(kT + "/amount"), o.amount);
    // An answer without an error leaves "@1/msg" empty; the gateway test shows that error answers
    // fill it.
    EXPECT_EQ(doc.GetValue("@1/msg"), "");
    int images = 0;
    // Reads the first originalImageURI, then deletes the first imageList node, until none remain.
    // This checks both the count and the order of the picture list.
    while (doc.GetChildCount(kT + "/imageList") > 0) {
      EXPECT_EQ(doc.GetValue(kT + "/imageList/originalImageURI"),
                o.imageList[static_cast<size_t>(images)]);
      doc.DeleteNode(kT + "/imageList");
      ++images;
    }
    EXPECT_EQ(images, static_cast<int>(o.imageList.size()));
  }
}

TEST(SandboxCatalogue, OfferRecordOfAKnownOffer) {
  // Offer 2 of the catalogue: a "-5" price ladder, a two-level SKU list and SKU pictures.
  const Offer& o = catalogue().offers[2];
  // These asserts pin the shape this test relies on, so a changed generator fails here rather than
  // in the string checks below.
  ASSERT_EQ(o.priceRanges.front().range, "-5");
  ASSERT_FALSE(o.skuArray.empty());
  ASSERT_FALSE(o.skuArray.front().children.empty());
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(renderOfferXml(o)));
  const OfferRecord r = ReadOfferRecord(doc, 4, o.id);
  // The record's ladder begins with two commas, then the price of the "-5" range and a ';'.
  const std::string ladder = ",," + o.priceRanges.front().price + ";";
  EXPECT_EQ(r.priceRanges.substr(0, ladder.size()), ladder);
  const Sku& first = o.skuArray.front();
  const Sku& child = first.children.front();
  // In the record, every JSON quote inside the SKU list is doubled. The first entry combines the
  // parent's and the child's attributes under the child's specId and price.
  const std::string entry = "{\"\"specAttributes\"\":{\"\"" + first.fid + "\"\":\"\"" +
                            first.value + "\"\",\"\"" + child.fid + "\"\":\"\"" + child.value +
                            "\"\"},\"\"specId\"\":\"\"" + child.specId +
                            "\"\",\"\"price\"\":" + child.price + ",";
  EXPECT_EQ(r.skuArray.substr(0, 1 + entry.size()), "[" + entry);
  const std::string pics =
      "{\"\"3216\"\":[{\"\"" + o.skuPics[0].key + "\"\":\"\"" + o.skuPics[0].url + "\"\"},";
  EXPECT_EQ(r.skuPics.substr(0, pics.size()), pics);
  // Only the exact string "true" yields "1"; "True" and anything else yield "0".
  EXPECT_EQ(r.isSkuTradeSupported, o.isSkuTradeSupported == "true" ? "1" : "0");
  // The record leaves details and the picture list for the later steps.
  EXPECT_EQ(doc.GetValue(kT + "/details"), o.details);
  // Reading the record must leave the document's details and picture nodes in place, because later
  // steps read them.
  EXPECT_EQ(doc.GetChildCount(kT + "/imageList"), o.imageList.empty() ? 0 : 2);
}

TEST(SandboxCatalogue, CredentialDocumentUnrotatesToTheKeys) {
  Catalogue c = Catalogue::generate(99);
  for (int r = 1; r <= 7; ++r) {
    for (const auto& cred : c.credentials) {
      // Rotation must round-trip for every rotation from 1 to 7 and every credential.
      EXPECT_EQ(unrotateKey(rotateKey(cred.appKey, r), r), cred.appKey) << r;
      EXPECT_EQ(unrotateSecret(rotateSecret(cred.appSecret, r), r), cred.appSecret) << r;
    }
    // Builds the pool from the document served for rotation r. pool.at is 1-based, so pool.at(i +
    // 1) matches credentials[i].
    const CredentialPool pool = buildCredentialPool(c.logoXml(r), r);
    ASSERT_EQ(pool.size(), c.credentials.size());
    for (size_t i = 0; i < pool.size(); ++i) {
      EXPECT_EQ(pool.at(i + 1).appKey, c.credentials[i].appKey);
      EXPECT_EQ(pool.at(i + 1).appSecret, c.credentials[i].appSecret);
    }
  }
  // R = 1 stores the key unchanged; a rotation really moves the secret.
  EXPECT_EQ(rotateKey(c.credentials[0].appKey, 1), c.credentials[0].appKey);
  EXPECT_NE(rotateSecret(c.credentials[0].appSecret, 3), c.credentials[0].appSecret);
  // Indices are 1-based: 2 marks credentials[1]. Index 9 lies beyond the four credentials, and the
  // call still goes through.
  c.markUsedUp({2, 9});
  EXPECT_FALSE(c.credentials[0].usedUp);
  EXPECT_TRUE(c.credentials[1].usedUp);
}

// The query of an address made by the core's BuildOfferUrl, split off its path.
struct SignedRequest {
  std::string path, query;
};
SignedRequest signedRequest(const std::string& offerId, const std::string& key,
                            const std::string& secret) {
  const std::string url = BuildOfferUrl(offerId, key, secret, "gw.open.1688.com");
  const size_t slash = url.find('/', 7);
  const size_t q = url.find('?');
  return {url.substr(slash, q - slash), url.substr(q + 1)};
}

TEST(SandboxGateway, AnswersAValidRequestAndRejectsAlteredOnes) {
  Catalogue c = Catalogue::generate(3);
  // Marks the second credential (1-based index 2) as used up.
  c.markUsedUp({2});
  const Credential& good = c.credentials[0];
  const Credential& usedUp = c.credentials[1];
  const Offer& offer = c.offers[5];
  const Offer* unknownOffer = nullptr;
  // Keeps the last offer the gateway does not know; the ASSERT below requires that at least one
  // exists.
  for (const auto& o : c.offers) {
    if (!o.apiKnown) unknownOffer = &o;
  }
  ASSERT_NE(unknownOffer, nullptr);

  const SignedRequest ok = signedRequest(offer.id, good.appKey, good.appSecret);
  auto withQuery = [&](const std::string& from, const std::string& to) {
    return SignedRequest{ok.path, replaceAll(ok.query, from, to)};
  };
  struct Case {
    const char* name;
    SignedRequest request;
    const char* error;
  };
  std::string otherId = offer.id;
  // Changes the last digit so the id differs but stays numeric. For example, an id ending "41"
  // becomes "…42", and one ending "37" becomes "…31".
  otherId.back() = otherId.back() == '1' ? '2' : '1';
  // Each case alters one thing about the valid request and names the error code the gateway must
  // give. An empty code means the gateway must answer normally.
  const Case cases[] = {
      {"valid", ok, ""},
      {"valid, format given as empty value",
       withQuery("&_aop_responseFormat&", "&_aop_responseFormat=&"), ""},
      {"changed secret", signedRequest(offer.id, good.appKey, good.appSecret + "x"),
       "gw.SignatureInvalid"},
      {"changed offer id", withQuery("offerId=" + offer.id, "offerId=" + otherId),
       "gw.SignatureInvalid"},
      {"lower-case signature",
       SignedRequest{ok.path, ok.query.substr(0, ok.query.size() - 40) +
                                  asciiLower(ok.query.substr(ok.query.size() - 40))},
       "gw.SignatureInvalid"},
      {"added parameter", withQuery("&_aop_signature", "&extra=1&_aop_signature"),
       "gw.SignatureInvalid"},
      {"no signature", SignedRequest{ok.path, ok.query.substr(0, ok.query.find("&_aop_signature"))},
       "gw.SignatureMissing"},
      {"field list changed", withQuery(",skuPics&", ",skuPics,foo&"), "gw.ParameterInvalid"},
      {"format parameter missing", withQuery("&_aop_responseFormat&", "&"), "gw.ParameterInvalid"},
      {"offer id not a number", signedRequest("12a", good.appKey, good.appSecret),
       "gw.ParameterInvalid"},
      {"unknown key", signedRequest(offer.id, "1234567", good.appSecret), "gw.AppKeyNotFound"},
      {"used-up key", signedRequest(offer.id, usedUp.appKey, usedUp.appSecret),
       "gw.QosAppFrequencyLimit"},
      {"unknown offer", signedRequest(unknownOffer->id, good.appKey, good.appSecret),
       "gw.OfferNotFound"},
      {"other api", SignedRequest{replaceAll(ok.path, "offer.get", "offer.search"), ok.query},
       "gw.ApiNotFound"},
  };
  for (const auto& k : cases) {
    const GatewayAnswer a = answerOpenApi(c, k.request.path, k.request.query);
    EXPECT_EQ(a.error, k.error) << k.name;
    XmlDocument doc;
    // Error answers must also be well-formed XML, with a non-empty message and no offer data.
    ASSERT_TRUE(doc.Load(a.body)) << k.name;
    if (std::string(k.error).empty()) {
      EXPECT_EQ(a.status, 200) << k.name;
      EXPECT_EQ(doc.GetValue(kT + "/offerId"), offer.id) << k.name;
      EXPECT_EQ(doc.GetValue("@1/msg"), "") << k.name;
    } else {
      EXPECT_NE(doc.GetValue("@1/msg"), "") << k.name;
      EXPECT_EQ(doc.GetValue(kT + "/subject"), "") << k.name;
    }
  }
}

TEST(SandboxGateway, SignatureIsCheckedOverTheTextTheAddressCarries) {
  // The signature covers the path after "/openapi/" and the sorted parameters, so the same
  // request with its parameters in another order is still accepted.
  const Catalogue& c = catalogue();
  const Credential& cred = c.credentials[0];
  const SignedRequest ok = signedRequest(c.offers[0].id, cred.appKey, cred.appSecret);
  const size_t rf = ok.query.find("&returnFields=");
  const size_t fmt = ok.query.find("&_aop_responseFormat");
  // Moves the returnFields parameter to the front. "A&returnFields=R&_aop_responseFormat…" becomes
  // "returnFields=R&A&_aop_responseFormat…", and the signature is unchanged.
  const std::string reordered =
      ok.query.substr(rf + 1, fmt - rf - 1) + "&" + ok.query.substr(0, rf) + ok.query.substr(fmt);
  EXPECT_EQ(answerOpenApi(c, ok.path, reordered).error, "");
  // Valid escapes decode with either hex case. A malformed "%zz" and a truncated "%4" are kept as
  // literal text.
  EXPECT_EQ(percentDecode("a%2Cb%e5%AD%97%zz%4"), "a,b\xe5\xad\x97%zz%4");
}

}  // namespace
}  // namespace tessavo::sandbox

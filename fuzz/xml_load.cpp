// Fuzzes XmlDocument loading, its queries and the offer reading on top of it.
// Input: one flag byte, the document, then optionally a NUL followed by query paths, one per
// line (a NUL ends the document for the reader anyway, so the paths never change the load).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/XmlDocument.h"
#include "package/AssistantPackage.h"
#include "package/Description.h"
#include "package/OfferRecord.h"
#include "package/PackageWriter.h"
#include "sources/OfferAnswer.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void query(tessavo::XmlDocument& doc, std::string_view path) {
  std::vector<std::string> names;
  bool found = false;
  const int count = doc.GetChildCount(path, found);
  const bool named = doc.GetChildNames(path, names);
  check(named == found);
  check(static_cast<int>(names.size()) == count);
  check(found || doc.GetValue(path).empty());
  if (!found) return;
  // Walk the children both by position and by name.
  std::string base(path);
  if (base.back() == '/') base.pop_back();
  for (int i = 1; i <= count && i <= 8; ++i) {
    const std::string child = base + "/@" + std::to_string(i);
    check(doc.GetChildCount(child, found) >= 0 && found);
    doc.GetValue(base + "/" + names[i - 1]);
  }
}

// The cells of one row of the Assistant's layout: quoted cells may hold TABs and LFs, a plain cell
// neither nor a quote; the row ends with its one LF and holds no CR. -1 when it breaks a rule.
int assistantCells(const std::string& row) {
  if (row.empty() || row.back() != '\n' || row.find('\r') != std::string::npos) return -1;
  int cells = 0;
  size_t i = 0;
  for (;;) {
    ++cells;
    if (row[i] == '"') {
      for (++i;; ++i) {
        if (i >= row.size()) return -1;
        if (row[i] != '"') continue;
        if (i + 1 < row.size() && row[i + 1] == '"') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      if (row[i] != '\t' && row[i] != '\n') return -1;
    } else {
      while (row[i] != '\t' && row[i] != '\n') {
        if (row[i] == '"') return -1;
        ++i;
      }
    }
    if (row[i++] == '\n') return i == row.size() ? cells : -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool convert = flags & 1;
  const bool quoteAware = flags & 2;

  tessavo::XmlDocument doc;
  const bool loaded = doc.Load(input, convert, quoteAware);
  check(loaded || doc.root() == 0);
  check(doc.root() == doc.nodeCount());

  std::vector<std::string> paths = {"@#0",      "@1",     "@1/@1",
                                    "@1/@2/@1", "@#1",    "@#2",
                                    "@#3/@1",   "@1/msg", std::string(tessavo::kOfferReturnPath)};
  const size_t nul = input.find('\0');
  if (nul != std::string_view::npos) {
    std::string_view rest = input.substr(nul + 1);
    while (!rest.empty() && paths.size() < 40) {
      const size_t eol = rest.find('\n');
      paths.emplace_back(rest.substr(0, eol));
      if (eol == std::string_view::npos) break;
      rest.remove_prefix(eol + 1);
    }
  }
  for (const auto& p : paths) query(doc, p);

  // Deleting a resolved child takes exactly one child from its parent.
  for (const auto& p : paths) {
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == p.size()) {
      doc.DeleteNode(p);
      continue;
    }
    const std::string parent = p.substr(0, slash);
    bool found = false;
    const int before = doc.GetChildCount(parent, found);
    bool childFound = false;
    doc.GetChildCount(p, childFound);
    const bool deleted = doc.DeleteNode(p);
    check(deleted == childFound);
    // "@#" segments may jump elsewhere, so only plain relative paths are compared.
    if (deleted && found && p.find("@#") == std::string::npos) {
      check(doc.GetChildCount(parent) == before - 1);
    }
  }
  for (const auto& p : paths) query(doc, p);

  // The offer reading on a fresh load of the same bytes, for both package types.
  for (int type : {4, 5}) {
    doc.Load(input, convert, quoteAware);
    const tessavo::OfferRecord r = tessavo::ReadOfferRecord(doc, type, "1");
    check(r.offerId == "1");
    check(type == 4 ? r.skuProps.empty() : !r.skuProps.empty());
  }

  // The Assistant's layout: the structure read first, the row always 67 well-formed cells.
  doc.Load(input, convert, quoteAware);
  const tessavo::OfferData offer = tessavo::readOfferData(doc);
  tessavo::OfferRecord r = tessavo::ReadOfferRecord(doc, tessavo::kPackageTypeAssistant, "1");
  const tessavo::AssistantSale sale = tessavo::buildAssistantSale(offer);
  check(sale.properties.size() <= 2);
  std::vector<std::string> names(sale.colourPictures.size(), "n");
  tessavo::PackageRules rules;
  rules.priceFactor = 1.5;
  tessavo::fillAssistantCells(r, offer, sale, names, rules, nullptr);
  r.details = tessavo::cleanDescription(offer.details);
  check(assistantCells(tessavo::buildPackageRow(r, tessavo::kPackageTypeAssistant)) == 67);
  return 0;
}

/*
 * Parses and checks layouts JSON into a LayoutSet, lays a user set over the compiled-in one, and
 * loads the user's file with the compiled-in set as the fallback. The anonymous Reader holds a
 * reference to the caller's LayoutError. Each of its checks returns false after recording the
 * failing field path and reason, so callers chain checks with || and stop at the first failure.
 * parseLayoutSet strips a byte-order mark and parses the text. It then checks the top-level keys
 * and reads the page-count markers, the offer and search markers (compiled-in file only) and each
 * layout in order. loadLayouts reads the user file under a size cap, parses it as a user file and
 * merges it over builtInLayouts, which parses the compiled-in text once.
 */
#include "discovery/LayoutSet.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "discovery/BuiltinLayouts.h"
#include "web/RegexMatcher.h"

namespace tessavo {
namespace {

using nlohmann::json;

// A layouts file is a few kilobytes; anything near this is not one.
constexpr size_t kMaxLayoutFileBytes = 4 * 1024 * 1024;

class Reader {
 public:
  explicit Reader(LayoutError& error) : error_(error) {}

  // Records the field path and reason and always returns false, so a check can end with `return
  // fail(...)` or `!required || fail(...)`.
  bool fail(std::string field, std::string reason) {
    error_ = {std::move(field), std::move(reason)};
    return false;
  }

  // Rejects the first key not in `known`. The path joins `where` and the key with a dot, except at
  // the top level where `where` is empty: key "itmes" under "layouts[2]" gives "layouts[2].itmes",
  // at the top it gives "itmes".
  bool onlyKnownFields(const json& object, const std::string& where,
                       std::initializer_list<const char*> known) {
    for (const auto& [key, value] : object.items()) {
      bool found = false;
      for (const char* k : known) found = found || key == k;
      if (!found) return fail(where + (where.empty() ? "" : ".") + key, "unknown field");
    }
    return true;
  }

  // A string field; `required` refuses a missing or empty one.
  bool text(const json& object, const std::string& where, const char* key, bool required,
            std::string& out) {
    // The path named in errors, e.g. "layouts[0].name".
    const std::string field = where + "." + key;
    const auto it = object.find(key);
    // A missing optional field succeeds and leaves `out` untouched, so it keeps whatever default
    // the caller gave it.
    if (it == object.end()) return !required || fail(field, "missing");
    if (!it->is_string()) return fail(field, "must be a string");
    out = it->get<std::string>();
    // Optional fields may be empty, so callers treat an empty result the same as an absent one.
    if (required && out.empty()) return fail(field, "must not be empty");
    return true;
  }

  // A pattern field: compiled as the readers compile it; `groups` receives its group count.
  bool pattern(const json& object, const std::string& where, const char* key, bool required,
               std::string& out, int& groups) {
    // Reset first so that an absent or empty optional pattern reports zero groups, and any group
    // number checked against it then fails.
    groups = 0;
    if (!text(object, where, key, required, out)) return false;
    if (out.empty()) return true;
    // RegexMatcher's reason text is carried into the error; an empty reason means the pattern is
    // accepted.
    const std::string why = RegexMatcher::PagePatternError(out);
    if (!why.empty()) return fail(where + "." + key, "bad pattern: " + why);
    // Compiled a second time only to learn its group count for the group-number checks that
    // follow.
    RegexMatcher compiled;
    compiled.CompileForPages(out);
    groups = compiled.GroupCount();
    return true;
  }

  // A group number from 1 to `groups` (0 when missing and not `required`).
  bool group(const json& object, const std::string& where, const char* key, bool required,
             int groups, const char* patternKey, int& out) {
    const std::string field = where + "." + key;
    const auto it = object.find(key);
    if (it == object.end()) return !required || fail(field, "missing");
    // Floats, strings and booleans are refused, so the get below never drops a fraction.
    if (!it->is_number_integer()) return fail(field, "must be a whole number");
    const long long n = it->get<long long>();
    // The range is checked on the 64-bit value before narrowing, so a huge number fails here
    // instead of wrapping in the int cast. Example: an items pattern with 3 groups and title 4
    // gives "group 4 is not in layouts[0].items (it has 3)".
    if (n < 1 || n > groups) {
      return fail(field, "group " + std::to_string(n) + " is not in " + where + "." + patternKey +
                             " (it has " + std::to_string(groups) + ")");
    }
    out = static_cast<int>(n);
    return true;
  }

  // start and end are required and non-empty. Only take "lastNumber" sets the flag; an absent take
  // or "text" leaves it false.
  bool marker(const json& value, const std::string& where, CountMarker& out) {
    if (!value.is_object()) return fail(where, "must be an object");
    if (!onlyKnownFields(value, where, {"start", "end", "take"})) return false;
    if (!text(value, where, "start", true, out.start) || !text(value, where, "end", true, out.end))
      return false;
    std::string take;
    if (!text(value, where, "take", false, take)) return false;
    if (!take.empty() && take != "text" && take != "lastNumber") {
      return fail(where + ".take", "must be \"text\" or \"lastNumber\", not \"" + take + "\"");
    }
    out.lastNumber = take == "lastNumber";
    return true;
  }

  // Fields are read in dependency order. items comes first because the title, link and id groups
  // are checked against its group count. link precedes url because {link} needs a link group, and
  // prices precedes price.
  bool layout(const json& value, const std::string& where, LayoutRule& out) {
    if (!value.is_object()) return fail(where, "must be an object");
    if (!onlyKnownFields(value, where,
                         {"name", "items", "title", "link", "id", "idRule", "url", "prices",
                          "price", "priceFrom", "priceRemove", "idList", "idSeparator", "idEnd",
                          "titleRule", "pageAddress"})) {
      return false;
    }
    // Group counts of each pattern, filled by pattern() and checked by group().
    int itemGroups = 0, priceGroups = 0, removeGroups = 0, listGroups = 0;
    if (!text(value, where, "name", true, out.name) ||
        !pattern(value, where, "items", true, out.items, itemGroups) ||
        !group(value, where, "title", true, itemGroups, "items", out.titleGroup) ||
        !group(value, where, "link", false, itemGroups, "items", out.linkGroup)) {
      return false;
    }
    std::string titleRule;
    if (!text(value, where, "titleRule", false, titleRule)) return false;
    // An absent or empty titleRule means asIs.
    if (titleRule.empty() || titleRule == "asIs") {
      out.titleRule = TitleRule::kAsIs;
    } else if (titleRule == "text") {
      out.titleRule = TitleRule::kText;
    } else {
      return fail(where + ".titleRule", "must be asIs or text, not \"" + titleRule + "\"");
    }
    // pageAddress is optional; the template check accepts an empty one.
    if (!text(value, where, "pageAddress", false, out.pageAddress) ||
        !pageAddressTemplate(where + ".pageAddress", out.pageAddress)) {
      return false;
    }
    std::string rule;
    // idRule is required and has no default.
    if (!text(value, where, "idRule", true, rule)) return false;
    if (rule == "whole") {
      out.idRule = IdRule::kWhole;
    } else if (rule == "beforeAmpersand") {
      out.idRule = IdRule::kBeforeAmpersand;
    } else if (rule == "offerPath") {
      out.idRule = IdRule::kOfferPath;
    } else if (rule == "pairedList") {
      out.idRule = IdRule::kPairedList;
    } else {
      return fail(where + ".idRule",
                  "must be whole, beforeAmpersand, offerPath or pairedList, not \"" + rule + "\"");
    }
    // pairedList takes ids from a separate idList pattern, so it forbids the id group and needs
    // idList and idSeparator. Every other rule forbids those three keys and needs an id group from
    // items.
    const bool paired = out.idRule == IdRule::kPairedList;
    if (paired) {
      if (value.contains("id")) return fail(where + ".id", "a pairedList layout takes no id group");
      if (!pattern(value, where, "idList", true, out.idList, listGroups)) return false;
      // The reader takes group 1 of idList's first match, so a pattern without groups is refused.
      if (listGroups < 1) return fail(where + ".idList", "needs a group holding the id list");
      if (!text(value, where, "idSeparator", true, out.idSeparator) ||
          !text(value, where, "idEnd", false, out.idEnd)) {
        return false;
      }
    } else {
      for (const char* key : {"idList", "idSeparator", "idEnd"}) {
        if (value.contains(key)) return fail(where + "." + key, "only for a pairedList layout");
      }
      if (!group(value, where, "id", true, itemGroups, "items", out.idGroup)) return false;
    }
    // Checked only after linkGroup is known, since {link} depends on it.
    if (!text(value, where, "url", true, out.url) || !urlTemplate(where + ".url", out))
      return false;
    if (!pattern(value, where, "prices", false, out.prices, priceGroups)) return false;
    // With prices given, price names its group when present. Otherwise priceGroup keeps its
    // default of 1, which needs at least one group.
    if (!out.prices.empty()) {
      if (value.contains("price")) {
        if (!group(value, where, "price", true, priceGroups, "prices", out.priceGroup))
          return false;
      } else if (priceGroups < 1) {
        return fail(where + ".prices", "needs a group holding the price");
      }
    } else if (value.contains("price") || value.contains("priceFrom") ||
               value.contains("priceRemove")) {
      return fail(where + ".prices", "missing");
    }
    std::string from;
    if (!text(value, where, "priceFrom", false, from)) return false;
    // An absent or empty priceFrom means position.
    if (from.empty() || from == "position") {
      out.priceFrom = PriceFrom::kPosition;
    } else if (from == "item") {
      out.priceFrom = PriceFrom::kItem;
    } else {
      return fail(where + ".priceFrom", "must be position or item, not \"" + from + "\"");
    }
    // priceRemove may have no groups; the reader cuts out its whole matches.
    return pattern(value, where, "priceRemove", false, out.priceRemove, removeGroups);
  }

  // {address} and {page} only, and {page} at least once.
  bool pageAddressTemplate(const std::string& field, const std::string& address) {
    if (address.empty()) return true;
    bool page = false;
    size_t at = 0;
    while ((at = address.find('{', at)) != std::string::npos) {
      const size_t end = address.find('}', at);
      if (end == std::string::npos) return fail(field, "a \"{\" without its \"}\"");
      const std::string name = address.substr(at + 1, end - at - 1);
      if (name == "page") {
        page = true;
      } else if (name != "address") {
        return fail(field, "unknown placeholder {" + name + "} (known: {address}, {page})");
      }
      at = end + 1;
    }
    return page || fail(field, "needs {page}");
  }

  // Only the known placeholders; {link} needs a link group.
  bool urlTemplate(const std::string& field, const LayoutRule& rule) {
    size_t at = 0;
    while ((at = rule.url.find('{', at)) != std::string::npos) {
      const size_t end = rule.url.find('}', at);
      if (end == std::string::npos) return fail(field, "a \"{\" without its \"}\"");
      const std::string name = rule.url.substr(at + 1, end - at - 1);
      if (name == "link") {
        if (rule.linkGroup == 0) return fail(field, "{link} needs a link group");
      } else if (name != "id" && name != "taobaoItemHost" && name != "offerDetailHost") {
        return fail(field, "unknown placeholder {" + name +
                               "} (known: {id}, {link}, {taobaoItemHost}, {offerDetailHost})");
      }
      at = end + 1;
    }
    return true;
  }

 private:
  LayoutError& error_;
};

// Reads the whole file in 64 KiB chunks and fails once the content passes kMaxLayoutFileBytes. A
// short read ends the loop, and ferror tells a read failure from end of file.
bool readLimited(const std::string& path, std::string& out, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  out.clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    out.append(buffer, n);
    // Checked after each append, so at most one chunk beyond the cap is held before giving up.
    if (out.size() > kMaxLayoutFileBytes) {
      error = "larger than " + std::to_string(kMaxLayoutFileBytes) + " bytes";
      ok = false;
      break;
    }
    if (n < sizeof buffer) {
      if (std::ferror(f)) {
        error = std::strerror(errno);
        ok = false;
      }
      break;
    }
  }
  // Reached on every path once the file is open, including the size and read failures.
  std::fclose(f);
  return ok;
}

// Example: path P, field "layouts[4].items", reason "missing" gives "P: layouts[4].items:
// missing". An empty field, as in top-level errors, drops its part.
std::string describe(const std::string& path, const LayoutError& error) {
  return path + ": " + (error.field.empty() ? "" : error.field + ": ") + error.reason;
}

}  // namespace

bool parseLayoutSet(std::string_view text, bool builtIn, LayoutSet& out, LayoutError& error) {
  // A leading UTF-8 byte-order mark is dropped before parsing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Reader reader(error);
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." without the tag.
    std::string why = e.what();
    // Removes the bracketed tag only when the message starts with "[json." and contains "] ",
    // keeping the position and description.
    if (const size_t tag = why.find("] "); why.rfind("[json.", 0) == 0 && tag != std::string::npos)
      why = why.substr(tag + 2);
    return reader.fail("", "not JSON: " + why);
  }
  if (!root.is_object()) return reader.fail("", "must be a JSON object");
  if (!reader.onlyKnownFields(root, "", {"pageCounts", "offerCount", "searchCount", "layouts"}))
    return false;
  // Filled locally and moved into `out` only at the end, so any failure leaves the caller's `out`
  // as it was.
  LayoutSet set;
  for (const char* key : {"pageCounts", "offerCount", "searchCount", "layouts"}) {
    // The compiled-in file must give all four keys; a user file may give any of them.
    if (builtIn && !root.contains(key)) return reader.fail(key, "missing");
  }
  // When both are present, offerCount is the one reported.
  if (!builtIn && (root.contains("offerCount") || root.contains("searchCount"))) {
    return reader.fail(root.contains("offerCount") ? "offerCount" : "searchCount",
                       "only the built-in layouts set it");
  }
  if (const auto it = root.find("pageCounts"); it != root.end()) {
    if (!it->is_array()) return reader.fail("pageCounts", "must be a list");
    for (size_t i = 0; i < it->size(); ++i) {
      // The marker is appended before it is read. On failure the whole local set is discarded, so
      // the half-filled entry never escapes.
      if (!reader.marker((*it)[i], "pageCounts[" + std::to_string(i) + "]",
                         set.pageCounts.emplace_back()))
        return false;
    }
  }
  if (builtIn) {
    // Indexing is safe here because the builtIn check above made sure both keys exist.
    if (!reader.marker(root["offerCount"], "offerCount", set.offerCount) ||
        !reader.marker(root["searchCount"], "searchCount", set.searchCount))
      return false;
  }
  if (const auto it = root.find("layouts"); it != root.end()) {
    if (!it->is_array()) return reader.fail("layouts", "must be a list");
    std::set<std::string> names;
    for (size_t i = 0; i < it->size(); ++i) {
      const std::string where = "layouts[" + std::to_string(i) + "]";
      LayoutRule& rule = set.layouts.emplace_back();
      if (!reader.layout((*it)[i], where, rule)) return false;
      // Checked after the layout is read so its name is known; the second use is the one reported.
      if (!names.insert(rule.name).second) {
        return reader.fail(where + ".name", "\"" + rule.name + "\" is named twice");
      }
    }
  }
  out = std::move(set);
  return true;
}

LayoutSet mergeLayoutSets(const LayoutSet& base, const LayoutSet& user) {
  // Compiled-in layouts keep their order. A user layout with the same name overwrites in place and
  // takes that position; a new name is appended after all compiled-in ones.
  LayoutSet merged = base;
  merged.pageCounts.insert(merged.pageCounts.end(), user.pageCounts.begin(), user.pageCounts.end());
  for (const LayoutRule& rule : user.layouts) {
    bool replaced = false;
    // A parsed set holds each name once, so for parsed sets at most one layout is replaced.
    for (LayoutRule& existing : merged.layouts) {
      if (existing.name == rule.name) {
        existing = rule;
        replaced = true;
      }
    }
    if (!replaced) merged.layouts.push_back(rule);
  }
  return merged;
}

std::string_view builtInLayoutsJson() { return kBuiltInLayoutsJson; }

std::shared_ptr<const LayoutSet> builtInLayouts() {
  // Parsed on first call only. C++ runs a function-local static's initialiser once even with
  // concurrent callers, and every caller shares the same set.
  static const std::shared_ptr<const LayoutSet> set = [] {
    auto parsed = std::make_shared<LayoutSet>();
    LayoutError error;
    // The shipped file is checked by the tests; a broken one reads no page rather than crash.
    if (!parseLayoutSet(kBuiltInLayoutsJson, true, *parsed, error)) *parsed = LayoutSet{};
    return std::shared_ptr<const LayoutSet>(std::move(parsed));
  }();
  return set;
}

std::string userLayoutsPath(const std::string& homeDir) {
  return homeDir + "/options/layouts.json";
}

bool loadLayoutFile(const std::string& path, LayoutSet& out, std::string& message) {
  std::string bytes, readError;
  if (!readLimited(path, bytes, readError)) {
    message = path + ": " + readError;
    return false;
  }
  LayoutError error;
  if (!parseLayoutSet(bytes, false, out, error)) {
    message = describe(path, error);
    return false;
  }
  return true;
}

std::shared_ptr<const LayoutSet> loadLayouts(const std::string& homeDir, std::string& message) {
  message.clear();
  const std::string path = userLayoutsPath(homeDir);
  struct stat st {};
  // Only a file that does not exist is skipped silently. Any other stat failure falls through, and
  // loadLayoutFile then reports why the file cannot be read.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return builtInLayouts();
  LayoutSet user;
  // On a bad file `message` is already set, and the compiled-in set is returned unchanged.
  if (!loadLayoutFile(path, user, message)) return builtInLayouts();
  // Each successful call builds a new merged set; the compiled-in set itself is never modified.
  return std::make_shared<const LayoutSet>(mergeLayoutSets(*builtInLayouts(), user));
}

}  // namespace tessavo

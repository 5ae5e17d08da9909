#pragma once
// The tolerant reader for Open API answers. It splits the text at "<", keeps CDATA sections
// whole, decodes no entities and validates almost nothing; values are read by slash paths such
// as "rsp/Responses/Response/Result/result/toReturn/subject" or "@1/msg".
//
// Paths: segments separated by "/". The first segment selects the root, each later one a child
// of the node selected so far:
//   name   the first child (or the root) with exactly that name
//   @n     the n-th child, 1-based (at the first position: the root when n is 1)
//   @#n    node n in completion order, wherever it is; @#0 is the root
// Anything else, a deleted node or a position past the end is a miss: "" / 0 / empty / false.
//
// Text model: the document holds UTF-8. An answer declared "gb2312" is decoded from GBK; an
// answer declared "utf-8", or any answer loaded with `convert`, stays UTF-8 but with invalid
// sequences replaced and every character GBK cannot hold turned into "?", as the trip into GBK
// would have done.
//
// A document belongs to one thread at a time; even the const queries update a lookup cache.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessavo {

class XmlDocument {
 public:
  XmlDocument() = default;

  // Clears the document, then parses `data`. Returns false (and leaves the document empty) when
  // the text is malformed in one of the few ways the reader notices. Never throws on bad input;
  // time and memory are linear in the size of `data`, whatever its nesting depth.
  bool Load(std::string_view data, bool convert = true, bool quoteAware = true);

  // Empties the document: no nodes, no CDATA, no marker, root 0.
  void Clear();

  // The text of the selected element; "" on a miss. Entity references stay undecoded.
  std::string GetValue(std::string_view path) const;

  // Number of (not deleted) children of the selected element; 0 on a miss.
  int GetChildCount(std::string_view path) const;
  int GetChildCount(std::string_view path, bool& found) const;

  // Names of the children of the selected element, in order. False (and no names) on a miss.
  bool GetChildNames(std::string_view path, std::vector<std::string>& names) const;

  // Removes the selected element and everything below it. The root, and an element with no
  // parent, stay; the result still says whether the path resolved.
  bool DeleteNode(std::string_view path);

  // Inspection, mostly for tests: the root's index (0 when empty), the number of completed
  // elements, the CDATA marker of the loaded text, and one element's attributes.
  int root() const { return root_; }
  int nodeCount() const { return static_cast<int>(nodes_.size()) - 1; }
  const std::string& cdataMarker() const { return cdataMarker_; }
  std::vector<std::pair<std::string, std::string>> attributes(int index) const;

 private:
  struct Node {
    uint32_t nameOff = 0, nameLen = 0;  // in text_, or in arena_ when nameInArena
    uint32_t textOff = 0, textLen = 0;  // in text_, or cdataStore_ entry when textCdata
    bool textCdata = false;
    bool nameInArena = false;
    int32_t parent = 0;
    uint32_t childBegin = 0, childCount = 0;  // in children_ (0 marks a removed child)
    uint32_t posInParent = 0;                 // position of this node in its parent's list
    uint32_t attrBegin = 0, attrCount = 0;    // in attrs_
  };
  // Children removed by DeleteNode are left as 0 in children_; these keep queries cheap.
  struct LiveChildren {
    uint32_t first = 0;  // offset of the first remaining child
    uint32_t count = 0;  // remaining children
  };

  // An element whose closing tag has not been seen yet; its finished children wait in
  // pending_ above pendingMark.
  struct Open {
    uint32_t nameOff = 0, nameLen = 0;
    uint32_t textOff = 0, textLen = 0;
    bool textCdata = false;
    bool nameInArena = false;
    bool plainName = false;  // no whitespace, "/" or ">": "</name>" closes it as written
    uint32_t attrBegin = 0, attrCount = 0;
    size_t pendingMark = 0;
  };

  bool parseStartTag(std::string_view tag, Open& o);
  void setText(std::string_view after, Open& o);
  // `gt`: the position of the segment's last ">", npos when it has none.
  bool handleSegment(std::string_view seg, size_t gt);
  void closeTop();
  void storeNode(const Open& o, bool withChildren);
  std::string_view nameText(uint32_t off, uint32_t len, bool inArena) const {
    return {(inArena ? arena_ : text_).data() + off, len};
  }

  int resolve(std::string_view path) const;
  int childByName(int node, std::string_view name) const;
  int childByPosition(int node, long long n) const;
  uint32_t liveCount(int node) const;
  uint32_t firstLive(int node) const;
  std::string_view nameOf(int node) const;
  std::string_view textOf(int node) const;
  std::string_view cdataText(uint32_t entry) const;
  bool isDeleted(int node) const;

  std::string source_;  // the loaded text after conversion; CDATA contents stay in it
  std::string text_;    // source_ with every CDATA section replaced by its placeholder
  std::string arena_;   // names and attribute texts
  std::vector<Node> nodes_ = std::vector<Node>(1);  // 1-based; slot 0 unused
  std::vector<int32_t> children_;
  std::vector<std::pair<uint32_t, uint32_t>> attrs_;       // (offset, length) pairs in arena_
  std::vector<std::pair<uint32_t, uint32_t>> cdataStore_;  // (offset, length) pairs in source_
  // Where each placeholder starts in text_, in order. The marker occurs nowhere in the loaded
  // text, so these are the only places text_ holds it.
  std::vector<uint32_t> placeholders_;
  size_t nextPlaceholder_ = 0;  // the first placeholder at or after the segment being parsed
  std::string cdataMarker_;
  int root_ = 0;
  std::vector<char> deleted_;
  std::unordered_map<int, LiveChildren> live_;  // only nodes that lost a child
  // (node, name) -> position at or before the first remaining child of that name.
  mutable std::unordered_map<std::string, uint32_t> nameHints_;

  // Working state of Load, kept so that a document reused for answer after answer does not
  // allocate it anew each time.
  std::vector<Open> open_;
  std::vector<int32_t> pending_;  // its bottom collects the top-level elements
  std::string scratch_;
  std::vector<std::string_view> tokens_;
  int completed_ = 0;
};

}  // namespace tessavo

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
  int nodeCount() const { return completed_; }
  const std::string& cdataMarker() const;
  std::vector<std::pair<std::string, std::string>> attributes(int index) const;

 private:
  // Elements are stored as they open ("slots"); completion order, which paths and the
  // inspection calls count in, maps to them through order_. An element never closed keeps its
  // slot but gets no number, and nothing completed can reach it.
  struct alignas(16) Node {
    uint32_t nameOff = 0, nameLen = 0;  // in source_, or in arena_ when nameInArena
    uint32_t textOff = 0, textLen = 0;  // in source_, or cdataStore_ entry when textCdata
    int32_t parent = 0;                 // slot, 0 for none
    // In children_ (0 marks a removed child). While the element is open, childBegin is where
    // its finished children start in pending_.
    uint32_t childBegin = 0, childCount = 0;
    uint32_t posInParent = 0;               // position of this node in its parent's list
    uint32_t attrBegin = 0, attrCount = 0;  // in attrs_
    bool textCdata = false;
    bool nameInArena = false;
    bool plainName = false;  // no whitespace, "/" or ">": "</name>" closes it as written
  };
  // Children removed by DeleteNode are left as 0 in children_; these keep queries cheap.
  struct LiveChildren {
    uint32_t first = 0;  // offset of the first remaining child
    uint32_t count = 0;  // remaining children
  };

  // A segment: the bytes between two split points, as the parser sees them. Where a CDATA
  // section stands in the tag part, or anywhere in a closing tag, the segment is written out
  // again in segment_ with the section as its placeholder ("@XXXXX,n."); otherwise it is the
  // loaded text itself. `tag` is how many bytes come before its last ">" (npos when it has
  // none). The text after that ">" is given apart, as it lies in the loaded text:
  // [textOff, textOff + textLen), or the CDATA entry `textCdata` when one starts there.
  struct Segment {
    const char* data = nullptr;
    size_t size = 0;
    size_t tag = 0;
    bool inSource = true;  // data points into source_ (else into segment_, names get copied)
    uint32_t textOff = 0, textLen = 0;
    uint32_t textCdata = 0;  // kNoCdata when the text holds no section
  };

  template <bool kQuoteAware>
  bool parse();
  bool dispatch(size_t start, size_t end, size_t lastGt, uint32_t textCdata, uint32_t segCdata);
  bool handleSegment(const Segment& seg);
  bool parseStartTag(const Segment& seg, Node& node);
  bool closesTop(const char* seg, size_t size) const;
  void closeTop();
  const std::string& drawMarker() const;
  void complete(int32_t slot);
  Node& openSlot(int32_t& slot);
  void growSlots();
  std::string_view nameText(uint32_t off, uint32_t len, bool inArena) const {
    return {(inArena ? arena_ : source_).data() + off, len};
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

  // The loaded text after conversion, CDATA sections and all, followed by kPadding NUL bytes so
  // that sixteen bytes can be read wherever a byte of the text stands; size_ is its length
  // without them.
  std::string source_;
  size_t size_ = 0;
  std::string arena_;  // names and attribute texts
  // The arrays filled element by element are kept at their full size across loads, with the
  // used part counted apart, so that the per-element path is plain stores; growSlots() sizes
  // them all together, for at least as many elements as nodes_ has slots.
  std::vector<Node> nodes_;       // by slot, 1-based; slot 0 unused
  size_t slots_ = 1;              // slots in use
  size_t slotLimit_ = 0;          // nodes_.size()
  std::vector<int32_t> order_;    // completion number -> slot; [0] is 0
  std::vector<int32_t> children_;  // slots
  uint32_t childEnd_ = 0;          // children_ in use
  std::vector<std::pair<uint32_t, uint32_t>> attrs_;       // (offset, length) pairs in arena_
  std::vector<std::pair<uint32_t, uint32_t>> cdataStore_;  // content (offset, length) in source_
  // "@" and five capital letters found nowhere in the loaded text: what a CDATA section reads
  // as where it stands inside a tag. Drawn when first needed, for a loaded document only.
  mutable std::string cdataMarker_;
  mutable bool markerDrawn_ = false;
  bool loaded_ = false;
  int root_ = 0;      // the root's completion number, 0 for none
  int rootSlot_ = 0;
  std::vector<char> deleted_;                   // sized by the first DeleteNode
  std::unordered_map<int, LiveChildren> live_;  // only nodes that lost a child
  // (node, name) -> position at or before the first remaining child of that name.
  mutable std::unordered_map<std::string, uint32_t> nameHints_;

  // Working state of Load, kept so that a document reused for answer after answer does not
  // allocate it anew each time.
  std::vector<int32_t> open_;     // slots of the elements still open, innermost last
  size_t depth_ = 0;              // open_ in use
  std::vector<int32_t> pending_;  // finished children of open elements; its bottom collects the
                                  // top-level elements
  size_t waiting_ = 0;            // pending_ in use
  std::string scratch_;
  std::string segment_;  // a segment holding CDATA before its last ">", placeholders written
  std::vector<std::string_view> tokens_;
  int completed_ = 0;  // elements completed so far
};

}  // namespace tessavo

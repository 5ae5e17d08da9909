#include "openapi/XmlDocument.h"

namespace tessavo {

bool XmlDocument::Load(std::string_view, bool, bool) {
  Clear();
  return true;
}

void XmlDocument::Clear() {
  text_.clear();
  arena_.clear();
  nodes_.assign(1, Node{});
  children_.clear();
  attrs_.clear();
  cdataStore_.clear();
  cdataMarker_.clear();
  root_ = 0;
  deleted_.clear();
  live_.clear();
  nameHints_.clear();
}

std::string XmlDocument::GetValue(std::string_view) const { return {}; }
int XmlDocument::GetChildCount(std::string_view path) const {
  bool found = false;
  return GetChildCount(path, found);
}
int XmlDocument::GetChildCount(std::string_view, bool& found) const {
  found = false;
  return 0;
}
bool XmlDocument::GetChildNames(std::string_view, std::vector<std::string>& names) const {
  names.clear();
  return false;
}
bool XmlDocument::DeleteNode(std::string_view) { return false; }
std::vector<std::pair<std::string, std::string>> XmlDocument::attributes(int) const { return {}; }

}  // namespace tessavo

/*
 * Maps each of the three collection modes to the label and prompt shown for its address box, and
 * recognises those prompts so the box can be emptied on a click.
 */
#include "discovery/CollectMode.h"

namespace tessavo {

std::string collectModeLabel(std::string_view mode) {
  if (mode == kModeSingle) return "宝贝地址：";
  if (mode == kModeList) return "列表地址：";
  if (mode == kModeShop) return "店铺地址：";
  return {};
}

std::string collectModePrompt(std::string_view mode) {
  if (mode == kModeSingle) return "请输入宝贝地址";
  if (mode == kModeList) return "请输入列表地址";
  if (mode == kModeShop) return "请输入店铺地址";
  return {};
}

bool isCollectModePrompt(std::string_view text) {
  return text == "请输入宝贝地址" || text == "请输入列表地址" || text == "请输入店铺地址";
}

}  // namespace tessavo

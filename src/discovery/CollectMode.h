#pragma once
// The three collection modes chosen in the navigation bar, with the label and prompt each one
// shows beside and in the address box. The mode is empty until a collection item is chosen.
#include <string>
#include <string_view>

namespace tessavo {

inline constexpr std::string_view kModeSingle = "单品";
inline constexpr std::string_view kModeList = "列表";
inline constexpr std::string_view kModeShop = "店铺";

// "宝贝地址：", "列表地址：", "店铺地址："; empty for any other mode.
std::string collectModeLabel(std::string_view mode);
// "请输入宝贝地址", "请输入列表地址", "请输入店铺地址"; empty for any other mode.
std::string collectModePrompt(std::string_view mode);
// True when the text is one of the three prompts (the address box then empties on a click).
bool isCollectModePrompt(std::string_view text);

}  // namespace tessavo

#pragma once
// The entry points of the skin engine library (libtessavo-skin.so), looked up by the program with
// dlsym under exactly these names. Every call answers 1 when it did something, 0 otherwise; the
// program ignores the answer.

extern "C" {

// Takes a skin description (see SkinEngine.h for its format), applies it to the whole
// application and adjusts its colours by hue (-180..180 degrees), saturation and brightness
// (-100..100 percent each). The password is for descriptions that carry one; ours carry none.
typedef int (*TessavoSkinAttachFn)(const char* description, int length, const char* password,
                                   int hue, int saturation, int brightness);
// The title and menu bar of a top-level window: whether the skin draws it, its height, and two
// reserved values. The window manager draws title bars here, so the engine only records them.
typedef int (*TessavoSkinTitleBarFn)(void* window, int skinned, int height, int reserved,
                                     int reserved2);
// Re-colours the attached skin: each call replaces the previous adjustment.
typedef int (*TessavoSkinAdjustHsvFn)(int hue, int saturation, int brightness);
// Keeps one widget (a QWidget*) and its children out of the skin's palette.
typedef int (*TessavoSkinDetachFn)(void* widget);
}

namespace tessavo::skin {
inline constexpr const char* kAttachName = "tessavo_skin_attach";
inline constexpr const char* kTitleBarName = "tessavo_skin_title_bar";
inline constexpr const char* kAdjustHsvName = "tessavo_skin_adjust_hsv";
inline constexpr const char* kDetachName = "tessavo_skin_detach";
}  // namespace tessavo::skin

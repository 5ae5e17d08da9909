#pragma once
// The pictures and bundled pages are compiled into the static tessavo_ui library; a linker keeps
// a resource only when something refers to it, so every user of them calls this first.
namespace tessavo {

// Registers the window's Qt resources (":/pictures/...", ":/pages/..."). Cheap after the first
// call.
void initUiResources();

}  // namespace tessavo

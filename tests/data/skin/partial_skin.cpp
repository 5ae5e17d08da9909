// A skin library that has only the attach call, under a name with neighbours that differ from
// the others only by a suffix or by letter case. It counts what reaches it.
extern "C" {

static int attachCalls = 0;
static int lastHue = -1;

__attribute__((visibility("default"))) int tessavo_skin_attach(const char*, int, const char*,
                                                               int hue, int, int) {
  ++attachCalls;
  lastHue = hue;
  return 1;
}
// Not the title-bar call: a longer name and another letter case.
__attribute__((visibility("default"))) int tessavo_skin_title_bar_ex(void*, int, int, int, int) {
  ++attachCalls;
  return 1;
}
__attribute__((visibility("default"))) int Tessavo_Skin_Adjust_Hsv(int, int, int) {
  ++attachCalls;
  return 1;
}

__attribute__((visibility("default"))) int partial_skin_calls() { return attachCalls; }
__attribute__((visibility("default"))) int partial_skin_last_hue() { return lastHue; }
}

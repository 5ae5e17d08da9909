// Compiled into every test executable. Prebuilt shared libraries without race instrumentation
// (the HTTP library the test servers use, Qt and the GLib event loop under it) synchronise through
// inlined atomics and futexes that the thread sanitizer cannot see, so it reports their own
// hand-overs between threads (a request handled on a pool thread, an event posted to the window
// thread) as races. Reports that pass through them say nothing about this program and are
// suppressed; everything else is reported. The dynamic loader is one more: iconv loads and unloads
// its converter modules under the loader's own lock, which the sanitizer cannot see either.
#ifdef TESSAVO_TSAN
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n"
         "race:libcpp-httplib.so\n"
         "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n"
         "race:libQt6Widgets.so\n"
         "race:libglib-2.0.so\n"
         "race:ld-linux-x86-64.so.2\n"
         "deadlock:libQt6Core.so\n"
         "deadlock:libQt6Gui.so\n"
         "deadlock:libQt6Widgets.so\n";
}
#endif

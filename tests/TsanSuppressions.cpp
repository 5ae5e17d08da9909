// Compiled into every test executable. The HTTP library the test servers use is a prebuilt
// shared library without race instrumentation: its inlined synchronisation is invisible to the
// thread sanitizer, which then reports concurrent requests inside it as racing. Reports that arise
// inside it say nothing about this program, so they are suppressed; everything else is reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

#pragma once
// Where the operation log goes. Each front end implements it: the GUI appends on its own thread,
// the CLI prints, a test records. Any thread may call appendLog; one call is one whole text, which
// carries its own CR LF, and is never split or interleaved with another.
#include <string>

namespace tessavo {

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void appendLog(const std::string& text) = 0;
};

}  // namespace tessavo

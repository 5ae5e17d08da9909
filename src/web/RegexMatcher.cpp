#include "web/RegexMatcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "text/Codepage.h"

namespace tessavo {
namespace {

using Clock = std::chrono::steady_clock;

// Steps one start position may take; the clock bounds the whole search.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;
constexpr uint32_t kPageOptions = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_CASELESS | PCRE2_DOTALL;
// A search that finds more matches than this is hostile input, not a page.
constexpr int kMaxMatches = 2'000'000;

struct Deadline {
  Clock::time_point at;
  unsigned calls = 0;
  bool expired = false;
};

// Runs at every start position of every attempt (the pattern begins with a callout). Looking at
// the clock every few calls keeps the cost low; the per-position step limit bounds the gap.
int deadlineCallout(pcre2_callout_block*, void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  if ((++deadline->calls & 15U) == 0 && Clock::now() >= deadline->at) {
    deadline->expired = true;
    return PCRE2_ERROR_CALLOUT;
  }
  return 0;
}

pcre2_code* asCode(void* p) { return static_cast<pcre2_code*>(p); }

// A compiled (and, where the platform has it, JIT-compiled) pattern. Read-only once made, so
// matchers on any thread may search with it at once.
struct CompiledPattern {
  std::shared_ptr<void> code;
  bool jit = false;
};

// Patterns compiled on this thread, by options and text. A worker compiles the same few patterns
// for every offer or page; past the bound (a caller compiling patterns made from input) new ones
// are compiled without being kept.
class PatternCache {
 public:
  static constexpr size_t kMaxEntries = 64;

  const CompiledPattern* find(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  const CompiledPattern& keep(std::string key, CompiledPattern compiled) {
    if (entries_.size() >= kMaxEntries) {
      spare_ = std::move(compiled);
      return spare_;
    }
    return entries_.emplace(std::move(key), std::move(compiled)).first->second;
  }

 private:
  std::unordered_map<std::string, CompiledPattern> entries_;
  CompiledPattern spare_;
};

PatternCache& patternCache() {
  thread_local PatternCache cache;
  return cache;
}

pcre2_code* compilePattern(std::string_view pattern, uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                       &error, &offset, nullptr);
}

// The pattern with a callout in front, after any leading "(*VERB)" items, which must stay first.
std::string withStartCallout(std::string_view pattern) {
  size_t pos = 0;
  while (pattern.substr(pos, 2) == "(*") {
    size_t i = pos + 2;
    while (i < pattern.size() && ((pattern[i] >= 'A' && pattern[i] <= 'Z') || pattern[i] == '_' ||
                                  pattern[i] == '=' || (pattern[i] >= '0' && pattern[i] <= '9'))) {
      ++i;
    }
    if (i >= pattern.size() || pattern[i] != ')') break;
    pos = i + 1;
  }
  std::string out(pattern.substr(0, pos));
  out += "(?C255)";
  out += pattern.substr(pos);
  return out;
}

}  // namespace

RegexMatcher::RegexMatcher() = default;

RegexMatcher::~RegexMatcher() { releaseAll(); }

RegexMatcher::RegexMatcher(RegexMatcher&& other) noexcept { *this = std::move(other); }

RegexMatcher& RegexMatcher::operator=(RegexMatcher&& other) noexcept {
  if (this != &other) {
    releaseAll();
    codeOwner_ = std::move(other.codeOwner_);
    code_ = std::exchange(other.code_, nullptr);
    matchData_ = std::exchange(other.matchData_, nullptr);
    matchContext_ = std::exchange(other.matchContext_, nullptr);
    jitStack_ = std::exchange(other.jitStack_, nullptr);
    jit_ = other.jit_;
    global_ = other.global_;
    groupCount_ = std::exchange(other.groupCount_, 0);
    limitHit_ = other.limitHit_;
    timeLimitMs_ = other.timeLimitMs_;
    subject_ = std::move(other.subject_);
    offsets_ = std::move(other.offsets_);
    matchCount_ = std::exchange(other.matchCount_, 0);
  }
  return *this;
}

void RegexMatcher::release() {
  if (matchData_ != nullptr) pcre2_match_data_free(static_cast<pcre2_match_data*>(matchData_));
  codeOwner_.reset();
  code_ = matchData_ = nullptr;
  jit_ = false;
  groupCount_ = 0;
  limitHit_ = false;
  subject_.clear();
  offsets_.clear();
  matchCount_ = 0;
}

void RegexMatcher::releaseAll() {
  release();
  if (matchContext_ != nullptr) {
    pcre2_match_context_free(static_cast<pcre2_match_context*>(matchContext_));
  }
  if (jitStack_ != nullptr) pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(jitStack_));
  matchContext_ = jitStack_ = nullptr;
}

bool RegexMatcher::Compile(std::string_view pattern, bool ignoreCase, bool multiline, bool global) {
  uint32_t options =
      PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS;
  if (ignoreCase) options |= PCRE2_CASELESS;
  if (multiline) options |= PCRE2_MULTILINE;
  return compileWith(pattern, options, global);
}

bool RegexMatcher::CompileForPages(std::string_view pattern) {
  return compileWith(pattern, kPageOptions, true);
}

std::string RegexMatcher::PagePatternError(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   kPageOptions, &error, &offset, nullptr);
  if (code != nullptr) {
    pcre2_code_free(code);
    return {};
  }
  PCRE2_UCHAR message[256];
  if (pcre2_get_error_message(error, message, sizeof message) < 0) return "invalid pattern";
  return std::string(reinterpret_cast<const char*>(message)) + " at offset " +
         std::to_string(offset);
}

bool RegexMatcher::compileWith(std::string_view pattern, unsigned options, bool global) {
  release();
  global_ = global;
  std::string key = std::to_string(options) + ":";
  key += pattern;
  PatternCache& cache = patternCache();
  const CompiledPattern* compiled = cache.find(key);
  if (compiled == nullptr) {
    pcre2_code* plain = compilePattern(pattern, options);
    if (plain == nullptr) return false;
    // The deadline needs the callout in front; a pattern that does not take it (a trailing
    // "\Q", say) runs without, bounded by the step limits alone.
    pcre2_code* timed = compilePattern(withStartCallout(pattern), options);
    if (timed != nullptr) {
      pcre2_code_free(plain);
    } else {
      timed = plain;
    }
    CompiledPattern made;
    made.code = std::shared_ptr<void>(timed, [](void* p) { pcre2_code_free(asCode(p)); });
    made.jit = pcre2_jit_compile(timed, PCRE2_JIT_COMPLETE) == 0;
    compiled = &cache.keep(std::move(key), std::move(made));
  }
  codeOwner_ = compiled->code;
  code_ = codeOwner_.get();
  uint32_t captures = 0;
  pcre2_pattern_info(asCode(code_), PCRE2_INFO_CAPTURECOUNT, &captures);
  groupCount_ = static_cast<int>(captures);
  matchData_ = pcre2_match_data_create_from_pattern(asCode(code_), nullptr);
  if (matchContext_ == nullptr) {
    auto* context = pcre2_match_context_create(nullptr);
    if (context != nullptr) {
      pcre2_set_match_limit(context, kMatchLimit);
      pcre2_set_depth_limit(context, kDepthLimit);
      pcre2_set_heap_limit(context, kHeapLimitKiB);
    }
    matchContext_ = context;
  }
  if (matchData_ == nullptr || matchContext_ == nullptr) {
    release();
    return false;
  }
  if (compiled->jit) {
    if (jitStack_ == nullptr) {
      jitStack_ = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
      if (jitStack_ != nullptr) {
        pcre2_jit_stack_assign(static_cast<pcre2_match_context*>(matchContext_), nullptr,
                               static_cast<pcre2_jit_stack*>(jitStack_));
      }
    }
    jit_ = true;
  }
  return true;
}

int RegexMatcher::Execute(std::string_view searchText) {
  offsets_.clear();
  matchCount_ = 0;
  limitHit_ = false;
  if (isValidUtf8(searchText)) {
    subject_.assign(searchText);
  } else {
    subject_ = sanitizeUtf8(searchText);
  }
  if (code_ == nullptr) return 0;

  auto* code = asCode(code_);
  auto* data = static_cast<pcre2_match_data*>(matchData_);
  auto* context = static_cast<pcre2_match_context*>(matchContext_);
  Deadline deadline{Clock::now() + std::chrono::milliseconds(timeLimitMs_)};
  pcre2_set_callout(context, &deadlineCallout, &deadline);

  const auto* subject = reinterpret_cast<PCRE2_SPTR>(subject_.data());
  const size_t length = subject_.size();
  const size_t slots = 2 * static_cast<size_t>(groupCount_ + 1);
  size_t start = 0;
  uint32_t flags = 0;
  while (start <= length) {
    int rc = pcre2_match(code, subject, length, start, flags | PCRE2_NO_UTF_CHECK, data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // Too deep for the JIT stack: the interpreter keeps its frames on the heap, under limits.
      rc = pcre2_match(code, subject, length, start, flags | PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT,
                       data, context);
    }
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (flags == 0) break;
      // No non-empty match at the position of an empty one: move on by one character.
      flags = 0;
      ++start;
      while (start < length && (static_cast<unsigned char>(subject_[start]) & 0xC0) == 0x80)
        ++start;
      if (start > length) break;
      continue;
    }
    if (rc < 0) {
      // Match limit, depth, heap or the deadline: this search gives up with what it found.
      limitHit_ = true;
      break;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    if (ovector[0] > ovector[1]) break;  // \K in a lookahead: no sensible next position
    for (size_t i = 0; i < slots; ++i) {
      offsets_.push_back(ovector[i] == PCRE2_UNSET ? std::string::npos : ovector[i]);
    }
    ++matchCount_;
    if (!global_) break;
    if (matchCount_ >= kMaxMatches || ((matchCount_ & 255) == 0 && Clock::now() >= deadline.at)) {
      limitHit_ = true;
      break;
    }
    if (ovector[0] == ovector[1]) {
      if (ovector[1] == length) break;
      flags = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
    } else {
      flags = 0;
    }
    start = ovector[1];
  }
  pcre2_set_callout(context, nullptr, nullptr);
  return matchCount_;
}

std::string RegexMatcher::SubMatch(int matchIndex, int groupIndex) const {
  if (matchIndex < 1 || matchIndex > matchCount_ || groupIndex < 1 || groupIndex > groupCount_) {
    return {};
  }
  const size_t base = static_cast<size_t>(matchIndex - 1) * 2 * (groupCount_ + 1) + 2 * groupIndex;
  const size_t begin = offsets_[base];
  const size_t end = offsets_[base + 1];
  if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
  return subject_.substr(begin, end - begin);
}

std::string RegexMatcher::MatchText(int matchIndex) const {
  if (matchIndex < 1 || matchIndex > matchCount_) return {};
  const size_t base = static_cast<size_t>(matchIndex - 1) * 2 * (groupCount_ + 1);
  const size_t begin = offsets_[base];
  const size_t end = offsets_[base + 1];
  if (end < begin) return {};
  return subject_.substr(begin, end - begin);
}

std::size_t RegexMatcher::MatchOffset(int matchIndex) const {
  if (matchIndex < 1 || matchIndex > matchCount_) return std::string::npos;
  return offsets_[static_cast<size_t>(matchIndex - 1) * 2 * (groupCount_ + 1)];
}

}  // namespace tessavo

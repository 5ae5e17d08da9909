#pragma once
// A compiled pattern and the matches of its last search, read back by 1-based indices.
// ECMAScript-style syntax (lazy quantifiers, \uXXXX, numbered groups) on UTF-8 text.
// One object belongs to one thread.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

class RegexMatcher {
 public:
  RegexMatcher();
  ~RegexMatcher();
  RegexMatcher(const RegexMatcher&) = delete;
  RegexMatcher& operator=(const RegexMatcher&) = delete;
  RegexMatcher(RegexMatcher&& other) noexcept;
  RegexMatcher& operator=(RegexMatcher&& other) noexcept;

  // Drops the previous pattern and matches. `multiline`: ^ and $ also match at line breaks;
  // `global`: Execute reports every match, else at most the first. False for an invalid pattern
  // (Execute then finds nothing).
  bool Compile(std::string_view pattern, bool ignoreCase = true, bool multiline = true,
               bool global = true);
  // The page readers' flavour: case ignored, "." also matches line breaks, every match.
  bool CompileForPages(std::string_view pattern);
  // Why `pattern` does not compile in the page readers' flavour ("missing closing parenthesis at
  // offset 4"); empty when it does.
  static std::string PagePatternError(std::string_view pattern);

  // Replaces the matches by those in `searchText` and returns their number. Invalid UTF-8 is
  // matched as U+FFFD. A search that runs into the step limit or the time limit keeps the
  // matches found so far and sets LimitHit().
  int Execute(std::string_view searchText);

  int MatchCount() const { return matchCount_; }
  // Text of group `groupIndex` (1-based) of match `matchIndex` (1-based); "" for a group that did
  // not take part or an index outside the matches or groups.
  std::string SubMatch(int matchIndex, int groupIndex) const;
  // The whole text of match `matchIndex` (1-based), "" outside.
  std::string MatchText(int matchIndex) const;
  // Byte offset of match `matchIndex` in the searched text, or npos outside.
  std::size_t MatchOffset(int matchIndex) const;
  // Number of capture groups of the compiled pattern (0 when none is compiled).
  int GroupCount() const { return groupCount_; }
  bool IsCompiled() const { return code_ != nullptr; }
  // True when the last Execute stopped early at a limit (hostile input).
  bool LimitHit() const { return limitHit_; }
  // Wall-clock budget of one Execute in milliseconds (default 1000).
  void setTimeLimitMs(int ms) { timeLimitMs_ = ms; }

 private:
  bool compileWith(std::string_view pattern, unsigned options, bool global);
  // Drops the pattern and the matches; the match context and the JIT stack stay for the next
  // pattern.
  void release();
  // Drops everything.
  void releaseAll();

  // The compiled pattern is shared with this thread's cache of compiled patterns (and with every
  // matcher that compiled the same pattern): compiling and JIT-compiling it again for every
  // description or page would cost more than the search.
  std::shared_ptr<void> codeOwner_;
  void* code_ = nullptr;          // pcre2_code*, held by codeOwner_
  void* matchData_ = nullptr;     // pcre2_match_data*
  void* matchContext_ = nullptr;  // pcre2_match_context*
  void* jitStack_ = nullptr;      // pcre2_jit_stack*
  bool jit_ = false;
  bool global_ = true;
  int groupCount_ = 0;
  bool limitHit_ = false;
  int timeLimitMs_ = 1000;
  std::string subject_;
  // Offsets of every match: 2 * (groupCount_ + 1) entries per match, (start, end) of group 0, 1,
  // ...; npos for a group that did not take part.
  std::vector<std::size_t> offsets_;
  int matchCount_ = 0;
};

}  // namespace tessavo

#pragma once
// The description of an offer: cleaned into one CSV-safe line, and, when the user asks for it, its
// pictures downloaded into a sub-folder of the image folder with the references made local.
#include <set>
#include <string>
#include <string_view>

#include "package/ImageFetch.h"
#include "settings/Settings.h"

namespace tessavo {

class RegexMatcher;
class XmlDocument;
struct OfferRecord;

// The picture patterns of the two passes, given to a RegexMatcher with its defaults.
inline constexpr const char* kDescriptionImagePattern = "<IMG .*?\"http://(.*?)\".*?>";
inline constexpr const char* kDescriptionBackgroundPattern = "background=\"\"http://(.*?)\"\"";

// The cleaning table, applied in order: entities, commas to full-width, line breaks removed,
// every double quote doubled, so the text can stand in a quoted CSV cell.
std::string cleanDescription(std::string_view details);

// The sub-folder name of an offer's description pictures: the subject without "/", "\", ".", "%",
// " ", ":" and control characters (below U+0020, DEL), cut to at most 255 bytes at a character
// boundary so it is always a valid file name.
std::string descriptionFolderName(std::string_view subject);

// Replaces every occurrence of `reference` (letter case ignored) that stands whole: the character
// after it cannot continue an address (a quote, an apostrophe, white space, ">", ")" or the end of
// the text). "http://h/a.jpg" thus leaves "http://h/a.jpg.png" alone.
std::string replaceWholeReference(std::string_view text, std::string_view reference,
                                  std::string_view replacement);

// The file name of a description picture: characters 9-24 of the MD5 of the reference, ".", kind.
std::string descriptionPictureName(std::string_view ref, std::string_view kind);

// The address a reference is sniffed from: "http://" + ref without any "amp;".
std::string descriptionSniffAddress(std::string_view ref);

// The address a reference is saved from: with no character of U+4E00-U+9FA5 in it, the sniff
// address; otherwise "http://" + ref with each such character percent-encoded in GBK ("amp;" kept).
std::string descriptionSaveAddress(std::string_view ref);

// The local reference of a picture file: "file://" + its absolute path, with the characters that
// would break the tag or the quoted cell (double quotes) percent-encoded.
std::string localPictureReference(std::string_view absolutePath);

// The options are read from `settings` at the moment they are used: the check boxes may change
// while a run goes on.
//
// One pass over `d` with `pattern`: downloads the pictures it finds and rewrites their references.
// `background` selects the background pass's extra log line of failure mode 3.
// What the passes over one offer's description share: whether the offer's picture folder was
// made, and the picture references already handled (a picture the description names twice, in
// one pass or both, is downloaded once: its first handling rewrote every reference to it).
struct DescriptionPassState {
  bool folderMade = false;
  std::set<std::string> handled;
};

void runDescriptionPass(const ItemContext& context, const Settings& settings,
                        std::string_view subject, RegexMatcher& imageMatcher, const char* pattern,
                        bool background, std::string& d, DescriptionPassState* state = nullptr);

// Sets record.details from T/details: logs, cleans and, when asked, makes the pictures local.
void ProcessDescription(const ItemContext& context, const Settings& settings,
                        RegexMatcher& imageMatcher, OfferRecord& record, XmlDocument& document);

}  // namespace tessavo

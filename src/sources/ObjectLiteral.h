#pragma once
// A tolerant reader of JavaScript object literals, the form in which offer pages carry their data:
// unquoted keys (names and numbers), single and double quotes, trailing commas, comments, the
// escapes of JavaScript strings, `undefined`. It turns one literal into a JSON value. It never
// throws: a text it cannot read gives false and a short reason.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessavo {

struct ObjectLiteralLimits {
  std::size_t maxDepth = 64;                   // nested objects and arrays
  std::size_t maxBytes = 32u * 1024u * 1024u;  // length of the literal's text
  // Numbers become strings holding their source text ("59.00", "4000000000001"), so prices keep
  // their decimals and long ids their digits. False: JSON numbers.
  bool numbersAsText = true;
};

// Reads one value starting at `from` (white space and comments before it are skipped). On
// success `out` holds the value and `end` (when given) the offset just past it.
bool readObjectLiteral(std::string_view text, std::size_t from, nlohmann::json& out,
                       std::string& error, std::size_t* end = nullptr,
                       const ObjectLiteralLimits& limits = {});

// The offset of the bracket that closes the one at `open` ('{' or '['), skipping strings and
// comments; npos when the block does not close within `maxBytes`.
std::size_t matchingBracket(std::string_view text, std::size_t open,
                            std::size_t maxBytes = ObjectLiteralLimits{}.maxBytes);

// Replaces the reference nodes a serialiser writes for repeated objects ({"$ref":"$.a.b[0]"},
// {"$ref":"@"}, {"$ref":".."}) by a copy of the node they name. A reference to a node that
// contains it (a cycle), to a path that names nothing, or beyond `maxCopiedNodes` copied nodes in
// all is left as it is. Returns the number of references replaced.
std::size_t resolveReferences(nlohmann::json& root, std::size_t maxCopiedNodes = 1'000'000);

// The text of a scalar: a string as it is, a number as written, true/false as "true"/"false";
// "" for null, objects and arrays.
std::string scalarText(const nlohmann::json& value);

}  // namespace tessavo

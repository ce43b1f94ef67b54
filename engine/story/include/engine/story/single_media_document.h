#pragma once
// The built-in edit-list document that opens one media file: the whole
// file as a single clip ("clip" with a very long length plays it to its
// end), its own audio attached, on a black background.
#include <string>

namespace kz::story {

// The document as JSON text; backslashes of `path` become forward slashes.
std::string singleMediaDocument(const std::string& path);

}  // namespace kz::story

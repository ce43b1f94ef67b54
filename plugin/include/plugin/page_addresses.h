#pragma once
// The addresses pages open (support, feedback, password reset, terms ...):
// an installed configuration file ("com.kavex.pages.json"), one object per
// page, never the page sources. Only https addresses with a host reach a page.
#include <string>

namespace PageAddresses {
// $KAVEX_PAGES_CONFIG, else "com.kavex.pages.json" beside the program.
std::string defaultPath();
// The https members of the file's object `page`, as a JSON object ("{}" when
// the file, the object or every address is missing or unfit).
std::string pageJson(const std::string& path, const std::string& page);
}  // namespace PageAddresses

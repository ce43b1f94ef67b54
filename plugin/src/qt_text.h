#pragma once
// Our texts are UTF-8 std::strings; the pages take QStrings.
#include <QString>

#include <string>

namespace qttext {

inline QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace qttext

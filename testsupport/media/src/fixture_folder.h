#pragma once
#include <functional>
#include <string>

namespace kzmedia {

// The path of fixture name in the fixture folder, made by make(temporaryPath)
// when no process has made it yet. The temporary path ends in name, so tools
// that go by the extension see the right one. Empty on failure.
std::string sharedFixture(const std::string& name, const std::function<bool(const std::string&)>& make);

}  // namespace kzmedia

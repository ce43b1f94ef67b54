#pragma once
// Shared internals of the data layer: the caught-exception log line and the
// classic "C" locale for number texts.
#include <locale.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace Kinetrax {
namespace detail {

// Logs "Exception: <what> at <where>:<line>".
void LogCaught(const std::exception& e, const char* where, int line);
// Logs "Exception: <what>\n<what>", the manager's form.
void LogCaughtTwice(const std::exception& e);

// Runs f; a standard exception is logged with LogCaught and thrown on, either
// unchanged or as a plain std::runtime_error with the same message.
template <typename F>
auto RethrowLogged(const char* where, int line, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        LogCaught(e, where, line);
        throw;
    }
}
template <typename F>
auto RethrowPlain(const char* where, int line, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        LogCaught(e, where, line);
        throw std::runtime_error(e.what());
    }
}

// The C library's text for an error number, at most 63 characters.
std::string SystemErrorText(int error);

// The process's "C" locale object, made once.
locale_t ClassicLocale();

// Switches this thread to the classic locale while it lives: printf-family
// calls then use "." whatever a host program set with setlocale.
class ClassicLocaleScope {
public:
    ClassicLocaleScope() : m_previous(uselocale(ClassicLocale())) {}
    ~ClassicLocaleScope() { uselocale(m_previous); }
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t m_previous;
};

}  // namespace detail
}  // namespace Kinetrax

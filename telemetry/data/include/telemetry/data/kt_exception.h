#pragma once
// The telemetry engine's one exception: a fixed message built from literal
// pieces and the offending name or value; what() returns it unchanged.
#include <exception>
#include <string>

namespace Kinetrax {

class KTException : public std::exception {
public:
    explicit KTException(const std::string& message) : m_message(message) {}
    explicit KTException(const char* message) : m_message(message ? message : "") {}
    KTException(const KTException&) = default;
    KTException& operator=(const KTException&) = default;
    ~KTException() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

}  // namespace Kinetrax

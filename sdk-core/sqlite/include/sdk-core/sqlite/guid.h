#pragma once
// A 128-bit GUID value. Construction does not generate one: call Generate.
#include <array>
#include <cstdint>
#include <string>

class KXGUIDObj {
public:
    KXGUIDObj() { m_bytes.fill(0); }
    virtual ~KXGUIDObj() = default;
    // Fills the value with a new random (version 4) GUID.
    void Generate();
    // 36 characters: lowercase hex in groups 8-4-4-4-12, no braces.
    std::string ToString() const;
    const std::array<uint8_t, 16>& bytes() const { return m_bytes; }

private:
    std::array<uint8_t, 16> m_bytes;
};

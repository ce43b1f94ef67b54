#pragma once
// What a column means, named by category and name. Data types are compared by
// these two texts (exactly), never by identity; the built-in flag is not
// compared. Held through shared pointers; immutable.
#include <memory>
#include <string>

namespace Kinetrax {

class DataType {
public:
    DataType(std::string category, std::string name, bool builtIn)
        : m_category(std::move(category)), m_name(std::move(name)), m_builtIn(builtIn) {}

    const std::string& GetCategory() const { return m_category; }
    const std::string& GetName() const { return m_name; }
    bool IsBuiltIn() const { return m_builtIn; }
    // "<category> \ <name>", as messages name a data type.
    std::string GetFullName() const { return m_category + " \\ " + m_name; }

    bool operator==(const DataType& other) const { return m_category == other.m_category && m_name == other.m_name; }
    bool operator!=(const DataType& other) const { return !(*this == other); }
    // An empty pointer equals nothing.
    static bool Equals(const std::shared_ptr<const DataType>& a, const std::shared_ptr<const DataType>& b) {
        return a && b && *a == *b;
    }

private:
    const std::string m_category;
    const std::string m_name;
    const bool m_builtIn;
};

using DataTypePtr = std::shared_ptr<const DataType>;

}  // namespace Kinetrax

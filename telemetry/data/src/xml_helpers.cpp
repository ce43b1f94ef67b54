#include "telemetry/data/xml_helpers.h"

#include <pugixml.hpp>

#include "fs_detail.h"
#include "telemetry/data/helper.h"
#include "telemetry/data/kt_exception.h"

namespace Kinetrax {

namespace {

// An attribute result has no node: it reads as an empty node.
std::string contextName(const pugi::xpath_node& context) { return context.node().name(); }

pugi::xpath_node selectFirst(const pugi::xpath_node& context, const std::string& path) {
    return context.node().select_node(path.c_str());
}

// The attribute's value, or false when the attribute is absent.
bool findAttribute(const pugi::xpath_node& context, const std::string& name, std::string& value) {
    const pugi::xpath_node found = selectFirst(context, "@" + name);
    if (!found.attribute())
        return false;
    value = found.attribute().value();
    return true;
}

std::string firstChildValue(const pugi::xpath_node& selected) { return selected.node().first_child().value(); }

[[noreturn]] void throwMissingAttribute(const pugi::xpath_node& context, const std::string& name) {
    throw KTException("Missing required attribute '" + name + "' in node '" + contextName(context) + "'");
}

[[noreturn]] void throwMissingNode(const pugi::xpath_node& context, const std::string& path) {
    throw KTException("Missing required node '" + path + "' below '" + contextName(context) + "'");
}

template <typename T>
T parseAttributeValue(const pugi::xpath_node& context, const std::string& name, const std::string& text,
                      const char* word) {
    T value{};
    if (!Helper::TryParse(text, value))
        throw KTException("Attribute '" + name + "' in node '" + contextName(context) + "' has an invalid " + word +
                          " value '" + text + "'");
    return value;
}

template <typename T>
T requiredAttribute(const pugi::xpath_node& context, const std::string& name, const char* word) {
    std::string text;
    if (!findAttribute(context, name, text))
        throwMissingAttribute(context, name);
    return parseAttributeValue<T>(context, name, text, word);
}

template <typename T>
T optionalAttribute(const pugi::xpath_node& context, const std::string& name, T defaultValue, const char* word) {
    std::string text;
    if (!findAttribute(context, name, text))
        return defaultValue;
    return parseAttributeValue<T>(context, name, text, word);
}

}  // namespace

XPathNodePtr GetRequiredChildNode(const pugi::xpath_node& context, const std::string& path) {
    pugi::xpath_node found = selectFirst(context, path);
    if (!found)
        throwMissingNode(context, path);
    return std::make_shared<pugi::xpath_node>(found);
}

XPathNodePtr GetOptionalChildNode(const pugi::xpath_node& context, const std::string& path) {
    pugi::xpath_node found = selectFirst(context, path);
    return found ? std::make_shared<pugi::xpath_node>(found) : nullptr;
}

std::string GetRequiredNodeText(const pugi::xpath_node& context, const std::string& path) {
    pugi::xpath_node found = selectFirst(context, path);
    std::string text = found ? firstChildValue(found) : std::string();
    if (text.empty())
        throwMissingNode(context, path);
    return text;
}

std::string GetOptionalNodeText(const pugi::xpath_node& context, const std::string& path,
                                const std::string& defaultText) {
    pugi::xpath_node found = selectFirst(context, path);
    return found ? firstChildValue(found) : defaultText;
}

std::string GetRequiredStringAttribute(const pugi::xpath_node& context, const std::string& name) {
    std::string value;
    if (!findAttribute(context, name, value))
        throwMissingAttribute(context, name);
    return value;
}

std::string GetOptionalStringAttribute(const pugi::xpath_node& context, const std::string& name,
                                       const std::string& defaultValue) {
    std::string value;
    return findAttribute(context, name, value) ? value : defaultValue;
}

int GetRequiredIntAttribute(const pugi::xpath_node& context, const std::string& name) {
    return requiredAttribute<int>(context, name, "integer");
}

double GetRequiredDoubleAttribute(const pugi::xpath_node& context, const std::string& name) {
    return requiredAttribute<double>(context, name, "double");
}

float GetRequiredFloatAttribute(const pugi::xpath_node& context, const std::string& name) {
    return requiredAttribute<float>(context, name, "float");
}

bool GetRequiredBoolAttribute(const pugi::xpath_node& context, const std::string& name) {
    return requiredAttribute<bool>(context, name, "boolean");
}

int GetOptionalIntAttribute(const pugi::xpath_node& context, const std::string& name, int defaultValue) {
    return optionalAttribute<int>(context, name, defaultValue, "integer");
}

double GetOptionalDoubleAttribute(const pugi::xpath_node& context, const std::string& name, double defaultValue) {
    return optionalAttribute<double>(context, name, defaultValue, "double");
}

float GetOptionalFloatAttribute(const pugi::xpath_node& context, const std::string& name, float defaultValue) {
    return optionalAttribute<float>(context, name, defaultValue, "float");
}

bool GetOptionalBoolAttribute(const pugi::xpath_node& context, const std::string& name, bool defaultValue) {
    return optionalAttribute<bool>(context, name, defaultValue, "boolean");
}

std::shared_ptr<pugi::xml_document> LoadXmlDocument(const std::string& path) {
    auto document = std::make_shared<pugi::xml_document>();
    // Default options: DOCTYPE is skipped and only XML's own entities expand,
    // so an entity naming another file is never read.
    if (!document->load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto))
        throw KTException("Error parsing xml doc");
    return document;
}

bool SaveXmlDocument(const pugi::xml_document& document, const std::string& path) {
    try {
        return document.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<pugi::xml_attribute> SetStringAttribute(pugi::xml_document&, pugi::xml_node node,
                                                        const std::string& name, const std::string& value) {
    pugi::xml_attribute attribute = node.append_attribute(name.c_str());
    attribute.set_value(value.c_str());
    return std::make_shared<pugi::xml_attribute>(attribute);
}

std::shared_ptr<pugi::xml_node> AppendChildNode(pugi::xml_document&, pugi::xml_node parent, const std::string& name) {
    return std::make_shared<pugi::xml_node>(parent.append_child(name.c_str()));
}

std::shared_ptr<boost::filesystem::path> MakeAbsolutePath(const std::string& path) {
    return std::make_shared<boost::filesystem::path>(detail::AbsolutePath(path));
}

std::string PathToString(const std::shared_ptr<boost::filesystem::path>& path) {
    return path ? path->string() : std::string();
}

std::string PathFileName(const std::shared_ptr<boost::filesystem::path>& path) {
    return path ? path->filename().string() : std::string();
}

}  // namespace Kinetrax

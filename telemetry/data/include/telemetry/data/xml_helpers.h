#pragma once
// Reading and writing the engine's XML files (pugixml). Lookups take an XPath
// result as context and evaluate a fresh XPath expression below its node: the
// first result in document order wins, "." is the context itself, and "@name"
// reads an attribute. Required items that are missing or malformed throw
// KTException with a fixed message naming the item and the context's element
// (empty for the document itself or an attribute result); nothing is logged
// where they are thrown.
#include <memory>
#include <string>

namespace pugi {
class xml_attribute;
class xml_document;
class xml_node;
class xpath_node;
}  // namespace pugi

namespace boost {
namespace filesystem {
class path;
}  // namespace filesystem
}  // namespace boost

namespace Kinetrax {

using XPathNodePtr = std::shared_ptr<pugi::xpath_node>;

// "Missing required node '<path>' below '<context>'" when nothing is selected.
XPathNodePtr GetRequiredChildNode(const pugi::xpath_node& context, const std::string& path);
// Null when nothing is selected.
XPathNodePtr GetOptionalChildNode(const pugi::xpath_node& context, const std::string& path);
// The value of the selected node's first child (an element's text; empty when
// its first child is an element or it has none). The required form throws the
// missing-node message also for an empty text; the optional form gives the
// default only when nothing is selected.
std::string GetRequiredNodeText(const pugi::xpath_node& context, const std::string& path);
std::string GetOptionalNodeText(const pugi::xpath_node& context, const std::string& path,
                                const std::string& defaultText);

// Absent: "Missing required attribute '<name>' in node '<context>'". A present
// value that does not convert: "Attribute '<name>' in node '<context>' has an
// invalid integer value '<text>'" (double, float likewise). An empty value is
// present. Booleans never fail on their value.
std::string GetRequiredStringAttribute(const pugi::xpath_node& context, const std::string& name);
std::string GetOptionalStringAttribute(const pugi::xpath_node& context, const std::string& name,
                                       const std::string& defaultValue);
int GetRequiredIntAttribute(const pugi::xpath_node& context, const std::string& name);
double GetRequiredDoubleAttribute(const pugi::xpath_node& context, const std::string& name);
float GetRequiredFloatAttribute(const pugi::xpath_node& context, const std::string& name);
bool GetRequiredBoolAttribute(const pugi::xpath_node& context, const std::string& name);
int GetOptionalIntAttribute(const pugi::xpath_node& context, const std::string& name, int defaultValue);
double GetOptionalDoubleAttribute(const pugi::xpath_node& context, const std::string& name, double defaultValue);
float GetOptionalFloatAttribute(const pugi::xpath_node& context, const std::string& name, float defaultValue);
bool GetOptionalBoolAttribute(const pugi::xpath_node& context, const std::string& name, bool defaultValue);

// Loads a file (automatic encoding, no entity expansion beyond XML's own);
// "Error parsing xml doc" when it is missing, unreadable or not well formed.
std::shared_ptr<pugi::xml_document> LoadXmlDocument(const std::string& path);
// One tab per level; false when the file cannot be written. Never throws.
bool SaveXmlDocument(const pugi::xml_document& document, const std::string& path);

// Append after the existing attributes or children (a name that exists is not
// replaced). An empty node gives an empty handle. The document is not used.
// AppendChildNode has no second form that returns nothing: C++ cannot overload
// on the result alone, and a caller that does not need the element ignores it.
std::shared_ptr<pugi::xml_attribute> SetStringAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                        const std::string& name, const std::string& value);
std::shared_ptr<pugi::xml_node> AppendChildNode(pugi::xml_document& document, pugi::xml_node parent,
                                                const std::string& name);

// Absolute against the current directory at the call, not normalised; the
// empty text gives the current directory.
std::shared_ptr<boost::filesystem::path> MakeAbsolutePath(const std::string& path);
std::string PathToString(const std::shared_ptr<boost::filesystem::path>& path);
std::string PathFileName(const std::shared_ptr<boost::filesystem::path>& path);

}  // namespace Kinetrax

#include "sdk-core/platform/file_uri.h"

#include <unistd.h>

#include <climits>

namespace {

// Start of the extension's dot in the last component, or npos. A dot followed by
// a blank does not start an extension ("my file.a b" has none).
size_t extensionDot(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start)
        return std::string::npos;
    if (path.find(' ', dot) != std::string::npos)
        return std::string::npos;
    return dot;
}

}  // namespace

std::string programFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string exe(buf, size_t(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "" : exe.substr(0, slash);
}

KavexFileURI makeFileURI(const std::string& path) { return std::make_shared<const KavexFileURI_WinObj>(path); }

std::string percentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == 0)
            break;
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string KavexFileURI_WinObj::getEscapedPath() const { return percentEncode(getAbsolutePath()); }

KavexFileURI KavexFileURI_WinObj::withoutExtension() const {
    size_t dot = extensionDot(m_path);
    return makeFileURI(dot == std::string::npos ? m_path : m_path.substr(0, dot));
}

KavexFileURI KavexFileURI_WinObj::getParent() const {
    std::string p = m_path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || p == "/")
        return makeFileURI("");
    return makeFileURI(slash == 0 ? "/" : p.substr(0, slash));
}

KavexFileURI KavexFileURI_WinObj::withExtension(const std::string& extension) const {
    if (extension.find('.') == std::string::npos)
        return makeFileURI(m_path + "." + extension);
    return makeFileURI(m_path + extension);
}

KavexFileURI KavexFileURI_WinObj::withChild(const std::string& name) const {
    // A child of "no file" is the bare name, never a path under the root.
    if (m_path.empty())
        return makeFileURI(name);
    bool pathHasSlash = m_path.back() == '/';
    bool nameHasSlash = !name.empty() && name.front() == '/';
    if (!pathHasSlash && !nameHasSlash)
        return makeFileURI(m_path + "/" + name);
    return makeFileURI(m_path + name);
}

std::string KavexFileURI_WinObj::getAbsolutePath() const {
    // An empty path is "no file": it stays empty rather than naming the program's
    // folder, which callers would take for a real file there.
    if (m_path.empty() || m_path.find('/') != std::string::npos)
        return m_path;
    return programFolder() + "/" + m_path;
}

std::string KavexFileURI_WinObj::getExtension() const {
    size_t dot = extensionDot(m_path);
    return dot == std::string::npos ? std::string() : m_path.substr(dot + 1);
}

std::string KavexFileURI_WinObj::getFileName() const {
    size_t slash = m_path.rfind('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

#pragma once
// File and folder references. A KavexFileURI is a shared pointer to an immutable
// object, so it may be shared between threads freely; every operation that derives
// a path returns a new object. Paths are UTF-8 and "/" is the only separator: a
// backslash is an ordinary character of a file name here, so nothing is rewritten.
#include <memory>
#include <string>

class KavexFileURIObj;
using KavexFileURI = std::shared_ptr<const KavexFileURIObj>;

class KavexFileURIObj {
public:
    virtual ~KavexFileURIObj() = default;

    // The base answers "nothing" (an empty pointer or text); the local-path
    // implementation below gives every one of them.

    // Percent-encoded absolute path (see percentEncode). A std::string rather than
    // a buffer the caller frees: it is the caller's own copy and carries its
    // length, and no raw pointer here owns memory.
    virtual std::string getEscapedPath() const { return {}; }
    // The path with the extension of its last component cut off; the same path
    // when the last component has no extension. A dot in a folder's name is not
    // the file's extension, and a name without one is not "no file": cutting at
    // any dot, or answering an empty path, would name another file or none.
    virtual KavexFileURI withoutExtension() const { return nullptr; }
    // The folder holding the path ("/a/b.txt" -> "/a", "/b.txt" -> "/": the root
    // is a folder of its own here, where a drive's root has a letter);
    // an empty path when the path has no separator.
    virtual KavexFileURI getParent() const { return nullptr; }
    // Appends "." and the extension ("mp4" or ".mp4"); an existing extension stays.
    virtual KavexFileURI withExtension(const std::string&) const { return nullptr; }
    // The path and the name, with one "/" put between them when neither side has
    // one; a "/" on both sides stays.
    virtual KavexFileURI withChild(const std::string&) const { return nullptr; }
    // A bare name (no separator) is taken as a file in the running program's folder;
    // any other path comes back unchanged. An empty path stays empty.
    virtual std::string getAbsolutePath() const { return {}; }
    // The path as it was given.
    virtual std::string getPath() const { return {}; }
    // Extension of the last component without the dot; empty when there is none.
    virtual std::string getExtension() const { return {}; }
    // Text after the last separator (empty when the path ends with one).
    virtual std::string getFileName() const { return {}; }
};

// The local-path implementation.
class KavexFileURI_WinObj : public KavexFileURIObj {
public:
    explicit KavexFileURI_WinObj(std::string path) : m_path(std::move(path)) {}

    std::string getEscapedPath() const override;
    KavexFileURI withoutExtension() const override;
    KavexFileURI getParent() const override;
    KavexFileURI withExtension(const std::string& extension) const override;
    KavexFileURI withChild(const std::string& name) const override;
    std::string getAbsolutePath() const override;
    std::string getPath() const override { return m_path; }
    std::string getExtension() const override;
    std::string getFileName() const override;

private:
    const std::string m_path;
};

// The one way file URIs are made.
KavexFileURI makeFileURI(const std::string& path);

// RFC 3986: unreserved bytes (ALPHA, DIGIT, "-", ".", "_", "~") are copied,
// every other byte becomes "%XX" with upper-case hex digits.
std::string percentEncode(const std::string& text);

// Folder of the running program's executable, without a trailing "/".
std::string programFolder();

#pragma once
// A temporary directory for one test, removed with everything in it when the
// object goes out of scope.

#include <string>

namespace q7vc::testsupport {

class TempDir {
public:
    // Creates a fresh directory under $TMPDIR (or /tmp). On failure path() is
    // empty and ok() false.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // path() + "/" + name.
    std::string filePath(const std::string& name) const;

    // Writes content to a file below path(), creating the missing parent
    // directories. The name is relative ("a.txt", "sub/b.txt"); absolute
    // names and ".." parts are refused.
    bool writeFile(const std::string& name, const std::string& content) const;

    // Creates a directory (and its parents) below path(), same name rules.
    bool makeDir(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace q7vc::testsupport

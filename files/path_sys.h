#pragma once
// Local paths: joining a directory and a name, going up to the parent,
// testing whether a path lies under a root, and converting between the
// local form and the slash-separated canonical form sent to the server.
//
// Local paths keep the Windows form on every platform (both separators,
// drive letters, network shares, ASCII case folding in IsUnder): the client
// reports itself as "NT" and servers send local paths in that form. The
// name a system call receives is made from the path text by OsName.
//
// The path text is the object itself (a StrBuf). Multibyte names are
// stepped in the path's character set, so a trail byte equal to "\" is
// never a separator. The root text "null" means no root.

#include <memory>

#include "support/strings/str_buf.h"

class PathSys : public StrBuf {
public:
    PathSys() = default;
    virtual ~PathSys();
    PathSys(const PathSys&) = default;
    PathSys& operator=(const PathSys&) = default;

    // root + "\" + canonical with "/" turned into "\".
    virtual void SetCanon(const StrPtr& root, const StrPtr& canonical) = 0;
    // Joins root and local: a drive, rooted or network-share local stands
    // on its own; leading "." and ".." components of local are applied.
    virtual void SetLocal(const StrPtr& root, const StrPtr& local) = 0;
    // Appends the part of the path below root to target, "/"-separated and
    // starting with "/"; false when the path is not under root.
    virtual bool GetCanon(const StrPtr& root, StrBuf* target) const = 0;
    // Cuts the last component, keeping the root part ("X:\", "\\srv\share\").
    // The component removed goes to file when given. True when the path got
    // shorter.
    virtual bool ToParent(StrBuf* file = nullptr) = 0;
    // True when the path is root or lies below it: ASCII letters compared
    // without case, "/" equal to "\".
    virtual bool IsUnder(const StrPtr& root) const = 0;
    virtual void SetCharSet(int) {}

    // Predicates on a path text, by bytes.
    // Empty, or neither rooted nor with a drive.
    static bool IsRelative(const StrPtr& path);
    // Two leading separators and a further separator after them.
    static bool IsUNC(const StrPtr& path);
    // Some component is "..".
    static bool HasDotDot(const StrPtr& path);
    // The root text "null" (no root).
    static bool IsNullRoot(const StrPtr& root);
};

class PathNT : public PathSys {
public:
    // With the process-wide file-name character set.
    PathNT();
    explicit PathNT(int charset) : charset_(charset) {}

    void SetCanon(const StrPtr& root, const StrPtr& canonical) override;
    void SetLocal(const StrPtr& root, const StrPtr& local) override;
    bool GetCanon(const StrPtr& root, StrBuf* target) const override;
    bool ToParent(StrBuf* file = nullptr) override;
    bool IsUnder(const StrPtr& root) const override;
    void SetCharSet(int charset) override { charset_ = charset; }

    int CharSet() const { return charset_; }

    // IsUnder with letters compared by their exact bytes ("/" and "\" still
    // equal): the permitted-path decision on a case-sensitive file system.
    bool IsUnderExactCase(const StrPtr& root) const;

private:
    int charset_;
};

// A new, empty path with the process-wide file-name character set.
std::unique_ptr<PathSys> CreatePath();

// Where the part of path below root starts (after root and one separator),
// or -1 when path is not under root. foldCase: ASCII letters without case.
int PathUnderRootOffset(const StrPtr& path, const StrPtr& root, int charset, bool foldCase);

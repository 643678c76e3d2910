#pragma once
// Which local files a server may name in its call-backs, and the file
// objects made for them.
//
// A path is refused when it is the ticket or the trust file (compared as
// absolute paths with "." and ".." collapsed and both separators equal, and
// by identity when both exist, so no other name of those files gets
// through), or when Q7CLIENTPATH (or the init root) is set and the path lies
// under none of its roots nor under the temporary folder. An empty client
// path permits every other path.
//
// Files a server names are written without following a symbolic link in
// the last component. They are read only through their own name as well: a
// last component that is a link is read as a link (its target text) when
// the server asked for a link, and refused otherwise. Links in the folders
// of a path are followed, as the path rule itself does.
//
// While a rule exists, the file layer takes its settings and its current
// directory from the connection (relative roots and relative paths then
// mean the same folder to both).

#include <memory>
#include <string>

#include "files/file_type.h"
#include "support/strings/str_buf.h"

class CharSetCvt;
class Client;
class ErrorInfo;
class FileSys;

class ClientPathRule {
public:
    explicit ClientPathRule(Client* client);
    ~ClientPathRule();
    ClientPathRule(const ClientPathRule&) = delete;
    ClientPathRule& operator=(const ClientPathRule&) = delete;

    // True when the server may name path; otherwise "File %clientFile% is
    // not inside permitted filesystem path %clientPath%" in e.
    bool Permits(const StrPtr& path, ErrorInfo* e);
    // The same without a report.
    bool Allows(const StrPtr& path);

    // A file object of type for path, made by the user of the command (the
    // default classes without one), with the content character set of
    // charset (null: the connection's) and never following a final link.
    // Null, with an error in e, for a type no class handles.
    std::unique_ptr<FileSys> MakeFile(const StrPtr& path, FileType type, const StrPtr* charset,
                                      ErrorInfo* e);
    // For a Unicode text file whose content character set is neither none
    // nor UTF-8: a converter between UTF-8 and that set (from UTF-8 when
    // writing), installed on file and owned by the caller, who keeps it
    // while the file is used. Null for every other file.
    static std::unique_ptr<CharSetCvt> Translate(FileSys* file, bool writing);
    // Whether file may be read: false, with an error in e, when its last
    // component is a symbolic link and its type is not a link.
    static bool MayRead(FileSys* file, ErrorInfo* e);

    // path as an absolute path against the connection's working
    // directory, "." and ".." collapsed, "/" between components.
    std::string Normalised(const StrPtr& path);

private:
    // The ticket or the trust file, by name or by identity.
    bool IsProtectedFile(const StrPtr& path, const StrBuf& protectedFile);

    Client* client_;
};

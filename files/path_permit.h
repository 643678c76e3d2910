#pragma once
// The client's rule for the local paths the server may make it write: a
// path must lie under one of the roots of a ";"-separated list. Letters
// compare by their exact bytes here ("/" and "\" still equal), because the
// file systems are case-sensitive: /home/u/WS is not under /home/u/ws.
// Symbolic links in the folders of a path are followed (workspaces hold
// them legitimately); a link in the last component is the concern of the
// no-follow flag of the file objects.

#include "files/file_hooks.h"
#include "support/strings/str_ptr.h"

// True when path lies under root. A relative root (".", ".\sub", "..\x",
// "sub") is taken relative to the current directory; false when that
// cannot be had.
bool IsUnderRoot(const StrPtr& path, const StrPtr& root, int charset = FileNameCharset);

// An empty list permits every path. A path with a ".." component is refused.
// A relative path is tested as the current directory. Otherwise true when
// some non-empty entry of the list holds by IsUnderRoot.
bool IsUnderPathList(const StrPtr& file, const StrPtr& list, int charset = FileNameCharset);

#pragma once
// The one place where a path text becomes the name handed to a system call.
//
// Path texts keep the Windows form; here a "\" that starts a character
// becomes "/" (a trail byte 0x5C of a double-byte character stays as it is),
// and every other byte goes through unchanged: names are UTF-8 with a
// Unicode file-name character set, otherwise the bytes the server sent.
// Forms that name nothing on this system are refused, never mapped to some
// other local file: a drive ("C:\x" would become the relative "C:/x") and a
// network share written with "\" ("\\srv\share\f" would become the local
// "/srv/share/f"). A leading "//" of slashes only passes unchanged.

#include "support/strings/str_buf.h"

// Replaces out with the system name of path. 0, or an errno value: ENOENT
// for the empty text, a drive or a network share, EINVAL for a NUL byte
// inside the text.
int OsName(const StrPtr& path, int charset, StrBuf* out);

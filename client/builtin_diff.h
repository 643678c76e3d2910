#pragma once
// The console user's diff when no diff program is configured: the built-in
// engine over two text files, written to an output file, to standard output
// or, for a pager, to a temporary file the pager is then run on.
//
// When the first file is Unicode text in a character set other than UTF-8
// and the output set, both files are first read as UTF-8 into temporary
// files, and the result is translated into the output set (characters it
// cannot hold become "?"). Temporary files are private and removed
// afterwards.

class ErrorInfo;
class FileSys;
class StrPtr;

// output (may be null): where the result goes instead of standard output.
// pager (may be null): a configured pager command text. flags: the diff
// options without "-". outputCharset: the output character set (0: none).
void RunBuiltInDiff(FileSys* first, FileSys* second, FileSys* output, const char* pager,
                    const StrPtr& flags, int outputCharset, ErrorInfo* e);

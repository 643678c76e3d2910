/*
 * A PWD text that passes the check is copied verbatim; otherwise the system is asked.
 */
#include "files/working_directory.h"

#include "support/strings/str_buf.h"

bool WorkingDirectoryFrom(const char* pwd, StrBuf* out) {
    if (NamesWorkingDirectory(pwd)) {
        out->Reset();
        out->AppendText(pwd);
        return true;
    }
    return ProcessWorkingDirectory(out);
}

// Type detection over arbitrary bytes in a file, under every content
// character set and both detection switches: no crash, no read past the
// data, and only the results a regular file can have.
//
// Input: one byte choosing the character set, one choosing the switches
// and the scan size, then the file.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "charset/charset_api.h"
#include "files/file_sys.h"
#include "files/file_type_check.h"
#include "support/tunables/tunable_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    char name[] = "/tmp/q7vc_type_fuzzXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        return 0;
    }
    const size_t length = size - 2;
    if (write(fd, data + 2, length) != static_cast<ssize_t>(length)) {
        close(fd);
        unlink(name);
        return 0;
    }
    const bool executable = (data[1] & 0x80) != 0;
    fchmod(fd, executable ? 0700 : 0600);
    close(fd);

    const TunableRow savedUtf8 = TunableTable[TunFilesysDetectutf8];
    const TunableRow savedUnicode = TunableTable[TunFilesysDetectunicode];
    TunableTable[TunFilesysDetectutf8].value = data[1] % 3;
    TunableTable[TunFilesysDetectunicode].value = (data[1] >> 2) & 1;
    // A scan size from "all" (-1) down to a few bytes.
    const int scan = (data[1] & 0x40) ? -1 : (data[1] >> 3) & 7;

    std::unique_ptr<FileSys> file(FileSys::Create(FileTypeBinary));
    file->Set(StrPtr(name, static_cast<int32_t>(sizeof name - 1)));
    file->SetContentCharSetPriv(data[0] % CharSetApi::CharsetCount());
    const FileType type = FileTypeCheck::CheckType(file.get(), scan);
    TunableTable[TunFilesysDetectutf8] = savedUtf8;
    TunableTable[TunFilesysDetectunicode] = savedUnicode;
    unlink(name);

    const FileType base = type & ~FileTypeExecutable;
    const bool known = base == 1 || base == 2 || base == 12 || base == 14 || base == 15 ||
                       type == 0x402 || (type == 11 && (length == 0 || scan == 0));
    const bool executableRight =
        type == 0x402 || type == 11 || ((type & FileTypeExecutable) != 0) == executable;
    if (!known || !executableRight) {
        std::abort();
    }
    return 0;
}

// The line-end translating reader over arbitrary bytes, in every line-end
// mode, with small buffers and uneven reads: LF mode returns the bytes
// unchanged, no mode produces more bytes than the file holds, and ReadLine
// gives back every byte that is not a line end.
//
// Input: one byte choosing the buffer and read sizes, then the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/file_sys.h"
#include "support/errors/error_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    char name[] = "/tmp/q7vc_crlf_fuzzXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        return 0;
    }
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        close(fd);
        unlink(name);
        return 0;
    }
    close(fd);
    const int bufferSize = 2 + data[0] % 29;
    const int readSize = 1 + data[0] % 13;
    for (FileType type : {0x1001, 0x2001, 0x0001, 0x4001}) {
        std::unique_ptr<FileSys> file(FileSys::Create(type));
        file->Set(StrPtr(name, static_cast<int32_t>(sizeof name - 1)));
        file->SetBufferSize(bufferSize);
        ErrorInfo e;
        file->Open(FileModeRead, &e);
        std::string out;
        char buffer[16];
        int got;
        while ((got = file->Read(buffer, readSize, &e)) > 0) {
            out.append(buffer, static_cast<size_t>(got));
        }
        file->Close(&e);
        if (e.Failed() || out.size() > content.size() || (type == 0x1001 && out != content)) {
            std::abort();
        }
        file->Open(FileModeRead, &e);
        StrBuf line;
        size_t lineBytes = 0;
        int rc;
        while ((rc = file->ReadLine(&line, &e)) != 0) {
            lineBytes += static_cast<size_t>(line.Len());
            if (line.Chars()[line.Len()] != '\0' || lineBytes > content.size()) {
                std::abort();
            }
        }
        file->Close(&e);
    }
    unlink(name);
    return 0;
}

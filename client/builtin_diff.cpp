#include "client/builtin_diff.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "charset/charset_api.h"
#include "charset/charset_cvt.h"
#include "client/external_program.h"
#include "diff/diff_flags.h"
#include "diff/diff_output.h"
#include "files/command_line.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"

namespace {

constexpr int kChunk = 64 * 1024;

// A private temporary file, open for writing, removed with the object.
std::unique_ptr<FileSys> OpenTemp(ErrorInfo* e) {
    std::unique_ptr<FileSys> temp(FileSys::Create(FileTypeBinary));
    temp->MakeGlobalTemp();
    temp->SetDeleteOnClose();
    temp->Open(FileModeWrite, e);
    if (e->Failed()) {
        return nullptr;
    }
    return temp;
}

// The character set the first file's text is read from when it must be
// converted first; 0 when it need not be.
int CharsetToConvert(FileSys* file, int outputCharset) {
    const int base = FileTypeBase(file->GetType());
    int charset = file->GetContentCharSetPriv();
    if (base == FileTypeUtf16) {
        charset = CharSetApi::CsUtf16;
    } else if (base != FileTypeUnicode) {
        return 0;  // UTF-8 text, or no Unicode at all
    }
    if (charset == CharSetApi::CsNone || charset == CharSetApi::CsUtf8 ||
        charset == outputCharset) {
        return 0;
    }
    return charset;
}

// file's text as UTF-8 in a temporary file: UTF-16 files convert as they
// are read, other Unicode ones through a converter from their set.
std::unique_ptr<FileSys> Utf8Copy(FileSys* file, ErrorInfo* e) {
    const FileType type = file->GetType();
    std::unique_ptr<FileSys> source(FileSys::Create(type));
    std::unique_ptr<CharSetCvt> converter;
    if (!source) {
        source.reset(FileSys::Create(FileTypeBinary));
    } else if (FileTypeBase(type) == FileTypeUnicode) {
        const int charset = file->GetContentCharSetPriv();
        if (charset != CharSetApi::CsNone && charset != CharSetApi::CsUtf8) {
            converter.reset(CharSetCvt::FindConverter(charset, CharSetApi::CsUtf8));
        }
    }
    source->SetCharSetPriv(file->GetCharSetPriv());
    source->SetContentCharSetPriv(file->GetContentCharSetPriv());
    source->Set(*file->Name());
    if (converter) {
        source->SetTranslator(converter.get());
    }
    std::unique_ptr<FileSys> copy = OpenTemp(e);
    if (!copy) {
        return nullptr;
    }
    source->Open(FileModeRead, e);
    char buffer[kChunk];
    int n = 0;
    while (!e->Failed() && (n = source->Read(buffer, kChunk, e)) > 0) {
        copy->Write(buffer, n, e);
    }
    source->Close(e);
    copy->Close(e);
    if (e->Failed()) {
        return nullptr;
    }
    return copy;
}

// Writes data to output (a file object), or to standard output when null.
void Deliver(const char* data, int length, FileSys* output, ErrorInfo* e) {
    if (!output) {
        std::fwrite(data, 1, static_cast<size_t>(length), stdout);
        return;
    }
    output->Open(FileModeWrite, e);
    if (!e->Failed()) {
        output->Write(data, length, e);
        output->Close(e);
    }
}

// The whole content of file, in memory.
bool ReadAll(FileSys* file, StrBuf* out, ErrorInfo* e) {
    file->Open(FileModeRead, e);
    char buffer[kChunk];
    int n = 0;
    while (!e->Failed() && (n = file->Read(buffer, kChunk, e)) > 0) {
        out->AppendText(buffer, n);
    }
    file->Close(e);
    return !e->Failed();
}

// The engine's result for a and b into stream, or into output's name, or to
// standard output.
void WriteDiff(FileSys* a, FileSys* b, const DiffFlags& flags, FILE* stream, FileSys* output,
               ErrorInfo* e) {
    DiffOutput diff(a, b, flags, e);
    const bool built = !e->Failed();
    if (!built && flags.style != DiffStyleUnified) {
        return;
    }
    if (stream) {
        diff.UseStream(stream);
    } else if (output) {
        ErrorInfo openError;
        diff.OpenFile(*output->Name(), &openError);
        if (openError.Failed()) {
            e->CopyFrom(openError);
            return;
        }
    } else {
        diff.UseStream(stdout);
    }
    if (built) {
        diff.Write(flags);
    } else {
        // A file that cannot be read is shown as wholly deleted; when the
        // first cannot be read either, its error stays.
        diff.WriteDeletedFile(a, e);
        if (e->Failed()) {
            return;
        }
    }
    diff.Finish(e);
}

}  // namespace

void RunBuiltInDiff(FileSys* first, FileSys* second, FileSys* output, const char* pager,
                    const StrPtr& flags, int outputCharset, ErrorInfo* e) {
    DiffFlags diffFlags;
    diffFlags.Parse(flags.Chars(), flags.Len());
    if (output) {
        pager = nullptr;  // the result goes to the file
    }
    const bool convert = CharsetToConvert(first, outputCharset) != 0;

    std::unique_ptr<FileSys> copyA;
    std::unique_ptr<FileSys> copyB;
    FileSys* a = first;
    FileSys* b = second;
    if (convert) {
        copyA = Utf8Copy(first, e);
        copyB = copyA ? Utf8Copy(second, e) : nullptr;
        if (!copyB) {
            return;
        }
        a = copyA.get();
        b = copyB.get();
    }

    if (!convert && !pager) {
        WriteDiff(a, b, diffFlags, nullptr, output, e);
        return;
    }

    // Through a temporary file, written as a stream (lines end in LF).
    std::unique_ptr<FileSys> result = OpenTemp(e);
    if (!result) {
        return;
    }
    FILE* stream = fdopen(dup(result->GetFd()), "wb");
    if (!stream) {
        e->SetSystemError("write", result->Name()->Chars());
        return;
    }
    WriteDiff(a, b, diffFlags, stream, nullptr, e);
    if (std::fclose(stream) != 0 && !e->Failed()) {
        e->SetSystemError("write", result->Name()->Chars());
    }
    result->Close(e);
    if (e->Failed()) {
        return;
    }

    if (convert) {
        StrBuf text;
        if (!ReadAll(result.get(), &text, e)) {
            return;
        }
        std::unique_ptr<CharSetCvt> back;
        if (outputCharset != CharSetApi::CsNone && outputCharset != CharSetApi::CsUtf8) {
            back.reset(CharSetCvt::FindConverter(CharSetApi::CsUtf8, outputCharset));
        }
        const char* data = text.Chars();
        int length = text.Len();
        if (back) {
            data = back->ConvertAllLenient(text.Chars(), text.Len(), &length);
            if (!data) {
                data = text.Chars();
                length = text.Len();
            }
        }
        if (!pager) {
            Deliver(data, length, output, e);
            return;
        }
        std::unique_ptr<FileSys> translated = OpenTemp(e);
        if (!translated) {
            return;
        }
        translated->Write(data, length, e);
        translated->Close(e);
        if (e->Failed()) {
            return;
        }
        result = std::move(translated);
    }

    CommandLine command;
    QuoteProgram(&command, StrLiteral(pager));
    if (ExternalProgram::AddFileName(&command, result.get(), e)) {
        ExternalProgram::Run(command, e);
    }
}

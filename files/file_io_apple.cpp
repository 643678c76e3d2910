// FileIOApple: the data fork in the file, the other entries in "%" + name.

#include "files/file_io_apple.h"

#include <algorithm>
#include <cstring>

#include "files/file_io_binary.h"
#include "files/file_ops.h"
#include "files/path_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"

// Two binary files do the work on disk, while callers see one stream: Read joins the files into
// it, and Write takes it apart through the splitter.
FileIOApple::FileIOApple(FileType type)
    : FileIO(type),
      data_(new FileIOBinary(FileTypeBinary)),
      header_(new FileIOBinary(FileTypeBinary)) {}

FileIOApple::~FileIOApple() {
    CloseAndCleanUp();
}

// The two files hold their own copies of these settings. Setters called on this object do not
// reach them, so the copies are refreshed before an operation that depends on them.
void FileIOApple::Forward(FileIOBinary* file) {
    file->SetCharSetPriv(charset_);
    file->SetNoFollow(noFollow_);
    file->SetPerms(perms_);
    file->SetModTime(modTime_);
}

void FileIOApple::SetBoth(const StrPtr& path) {
    PathNT dir(charset_);
    dir.AssignText(path);
    StrBuf name;
    // For "pic" in directory d the header becomes "%pic" in d. A path that has no parent is used
    // whole as the name, with an empty directory.
    if (!dir.ToParent(&name)) {
        dir.Reset();
        name.AssignText(path);
    }
    StrBuf headerName;
    headerName.AppendText("%", 1);
    headerName.AppendText(name);
    PathNT header(charset_);
    header.SetLocal(dir, headerName);
    headerPath_.AssignText(header);
    data_->Set(path);
    header_->Set(headerPath_);
}

void FileIOApple::Set(const StrPtr& path, ErrorInfo* e) {
    FileIO::Set(path, e);
    SetBoth(path);
}

void FileIOApple::Set(const StrPtr& path) {
    FileIO::Set(path);
    SetBoth(path);
}

void FileIOApple::Open(int mode, ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    mode_ = mode;
    Forward(data_.get());
    Forward(header_.get());
    prefix_.clear();
    prefixAt_ = 0;
    dataLeft_ = 0;
    if (mode == FileModeRead) {
        // The header file is local and read whole, bounded by its size.
        std::string bytes;
        // The header's own error is kept apart, so the caller gets the one message set below in
        // its place.
        ErrorInfo headerError;
        header_->Open(FileModeRead, &headerError);
        if (headerError.Failed()) {
            err->SetMessage(MsgAdHoc::AppleHeaderReadFailed);
            // Every early return leaves open_ false, so Read then gives 0 and Close does nothing.
            return;
        }
        const int64_t size = FileOps::Size(header_->GetFd());
        char chunk[4096];
        int got;
        // The size taken at the open is the limit, even if the file grows meanwhile. With a size
        // of 5000, a first chunk of 4096 leaves room for at most 904 bytes more.
        while (size >= 0 && static_cast<int64_t>(bytes.size()) < size &&
               (got = header_->Read(chunk, sizeof chunk, err)) > 0) {
            bytes.append(chunk, static_cast<size_t>(std::min<int64_t>(
                                    got, size - static_cast<int64_t>(bytes.size()))));
        }
        header_->Close(nullptr);
        std::vector<AppleEntry> entries;
        if (err->Failed() || !ParseAppleDouble(bytes, &entries, err)) {
            return;
        }
        data_->Open(FileModeRead, err);
        if (err->Failed()) {
            err->SetMessage(MsgAdHoc::AppleDataReadFailed);
            return;
        }
        dataLeft_ = FileOps::Size(data_->GetFd());
        // An entry stores its length in 32 bits, so a larger data file cannot be described in the
        // stream; a negative size means that it could not be found out.
        if (dataLeft_ < 0 || dataLeft_ > UINT32_MAX) {
            data_->Close(nullptr);
            err->SetMessage(MsgAdHoc::AppleDataReadFailed);
            return;
        }
        std::vector<AppleEntry> stream;
        std::vector<const AppleEntry*> sources;
        for (const AppleEntry& entry : entries) {
            // A data fork listed in the header file is passed over, as the fork's bytes come from
            // the data file.
            if (entry.id != kAppleDataFork) {
                stream.push_back(entry);
                sources.push_back(&entry);
            }
        }
        // The data fork goes last, so only the header and the small entries need to be in memory
        // and Read can continue straight from the data file.
        stream.push_back({kAppleDataFork, 0, static_cast<uint32_t>(dataLeft_)});
        prefix_ = AppleHeaderBytes(kAppleSingleMagic, &stream);
        // The bytes follow in the order of the table, which works because sources and stream were
        // filled side by side.
        for (const AppleEntry* source : sources) {
            prefix_.append(bytes, source->offset, source->length);
        }
        open_ = true;
        return;
    }
    data_->Open(mode, err);
    if (err->Failed()) {
        return;
    }
    splitter_.reset(new AppleSplitter(this));
    open_ = true;
}

// Creates the header file, which Open leaves alone when writing because its table must come first
// and needs the list of entries. A failed open is reported under the message for header writes.
bool FileIOApple::Start(const std::vector<AppleEntry>& others, ErrorInfo* e) {
    ErrorInfo headerError;
    header_->Open(FileModeWrite, &headerError);
    if (headerError.Failed()) {
        if (e != nullptr) {
            e->SetMessage(MsgAdHoc::AppleHeaderWriteFailed);
        }
        return false;
    }
    // others is const, while AppleHeaderBytes takes a table that it may change, hence the copy.
    std::vector<AppleEntry> table = others;
    const std::string bytes = AppleHeaderBytes(kAppleDoubleMagic, &table);
    header_->Write(bytes.data(), static_cast<int>(bytes.size()), e);
    return e == nullptr || !e->Failed();
}

bool FileIOApple::DataFork(const char* data, int length, ErrorInfo* e) {
    data_->Write(data, length, e);
    return e == nullptr || !e->Failed();
}

bool FileIOApple::Other(const char* data, int length, ErrorInfo* e) {
    header_->Write(data, length, e);
    return e == nullptr || !e->Failed();
}

void FileIOApple::Write(const char* data, int length, ErrorInfo* e) {
    ErrorInfo local;
    // Start, DataFork and Other can tell a failed write only from the ErrorInfo they are handed,
    // so the splitter gets a real one even when the caller passes null.
    ErrorInfo* err = e != nullptr ? e : &local;
    if (splitter_ && splitter_->Feed(data, length, err)) {
        // The digest covers the joined stream as the caller wrote it, and only pieces that the
        // splitter accepted.
        DigestWritten(data, length);
    }
}

int FileIOApple::Read(char* buffer, int length, ErrorInfo* e) {
    if (!open_ || mode_ != FileModeRead) {
        return 0;
    }
    int got = 0;
    // The prefix goes out first and the data file fills the rest of the same call. With a prefix
    // of 100 bytes, 1000 bytes of data and a length of 300, the first call returns 100 + 200 and
    // leaves 800; the next ones return 300, 300, 200 and then 0.
    if (prefixAt_ < prefix_.size()) {
        got = static_cast<int>(std::min(prefix_.size() - prefixAt_, static_cast<size_t>(length)));
        std::memcpy(buffer, prefix_.data() + prefixAt_, static_cast<size_t>(got));
        prefixAt_ += static_cast<size_t>(got);
    }
    while (got < length && dataLeft_ > 0) {
        // The header has already announced the data length, so bytes added to the data file since
        // the open are not read.
        const int want = static_cast<int>(std::min<int64_t>(length - got, dataLeft_));
        const int n = data_->Read(buffer + got, want, e);
        if (n < 0) {
            // Bytes already copied in this call are given up; the caller sees only the failure.
            return -1;
        }
        if (n == 0) {
            // The data file shrank under us: the stream would lie.
            if (e != nullptr) {
                e->SetMessage(MsgAdHoc::AppleDataReadFailed);
            }
            return -1;
        }
        got += n;
        dataLeft_ -= n;
    }
    return got;
}

void FileIOApple::Close(ErrorInfo* e) {
    if (!open_) {
        return;
    }
    // Cleared before the work, so a second Close returns at once.
    open_ = false;
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    if (splitter_) {
        // The splitter finishes while the files are still open, so anything it may yet pass on has
        // somewhere to go.
        splitter_->Finish(err);
        splitter_.reset();
    }
    data_->Close(err);
    header_->Close(err);
    prefix_.clear();
}

int FileIOApple::Stat() {
    // The bits of both files are joined, so the pair counts as existing when just one of them is
    // there.
    return data_->Stat() | header_->Stat();
}

int FileIOApple::StatModTime() {
    // The newer time wins, so a change to either file shows.
    return std::max(data_->StatModTime(), header_->StatModTime());
}

void FileIOApple::Truncate(ErrorInfo* e) {
    data_->Truncate(e);
    header_->Truncate(e);
}

void FileIOApple::Unlink(ErrorInfo* e) {
    data_->Unlink(e);
    header_->Unlink(e);
}

void FileIOApple::Chmod(int code, ErrorInfo* e) {
    Forward(data_.get());
    Forward(header_.get());
    data_->Chmod(code, e);
    header_->Chmod(code, e);
}

void FileIOApple::ChmodTime(ErrorInfo* e) {
    Forward(data_.get());
    Forward(header_.get());
    data_->ChmodTime(e);
    header_->ChmodTime(e);
}

void FileIOApple::ChmodTime(int64_t seconds, int32_t nanoseconds, ErrorInfo* e) {
    data_->ChmodTime(seconds, nanoseconds, e);
    header_->ChmodTime(seconds, nanoseconds, e);
}

bool FileIOApple::HasOnlyPerms(int code) {
    // One file with other permissions is enough to make the answer false.
    return data_->HasOnlyPerms(code) && header_->HasOnlyPerms(code);
}

void FileIOApple::Rename(FileSys* target, ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    FileIOApple* apple = dynamic_cast<FileIOApple*>(target);
    std::unique_ptr<FileIOApple> made;
    // The renames below need a data file and a header file on the target's side. For a target of
    // another type, a temporary pair set to its name supplies both paths.
    if (apple == nullptr) {
        made.reset(new FileIOApple(type_));
        made->SetCharSetPriv(charset_);
        made->Set(*target->Name());
        apple = made.get();
    }
    Forward(data_.get());
    Forward(header_.get());
    data_->Rename(apple->data_.get(), err);
    if (err->Failed()) {
        return;
    }
    // A data file without a header is moved alone; renaming a missing header would report an
    // error.
    if (header_->Stat() & FileStatExists) {
        header_->Rename(apple->header_.get(), err);
    }
    // Delete on close is dropped only after the moves have succeeded.
    if (!err->Failed()) {
        ClearDeleteOnClose();
    }
}

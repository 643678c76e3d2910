// DiffSequence: reading a file to its end and the unit array.

#include "diff/diff_sequence.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diff/sequencer.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

// Reads go straight into the kept bytes, in pieces of this size for files
// of this size and more.
constexpr int64_t kReadPiece = 1 << 18;

void OutOfMemory(ErrorInfo* e) {
    e->SetSystemError("malloc", "out of memory", ENOMEM);
}

}  // namespace

DiffSequence::DiffSequence(FileSys* file, int readerKind, ErrorInfo* e, const DiffSequence* twin)
    : reader_(Sequencer::Make(readerKind)), readerKind_(readerKind) {
    if (e->Failed()) {
        return;
    }
    if (twin != nullptr && (twin->readerKind_ != readerKind || twin->offsets_ == nullptr)) {
        twin = nullptr;
    }
    ReadAll(file, twin, e);
    if (e->Failed() || shared_) {
        return;
    }
    reader_->LoadPiece(this, &loaded_, loaded_, true, e);
    if (!e->Failed()) {
        offsets_[count_] = size_;
    }
}

DiffSequence::~DiffSequence() {
    if (!shared_) {
        std::free(data_);
        std::free(hashes_);
        std::free(offsets_);
    }
}

bool DiffSequence::Equal(int i, const DiffSequence& other, int j) const {
    return reader_->Equal(*this, i, other, j);
}

bool DiffSequence::Keep(const char* prefix, int64_t prefixSize, const char* piece,
                        int64_t pieceSize, int64_t* capacity, ErrorInfo* e) {
    const int64_t needed = prefixSize + pieceSize;
    const int64_t wanted = *capacity > needed ? *capacity : needed;
    data_ = static_cast<uint64_t>(wanted) <= SIZE_MAX
                ? static_cast<char*>(std::malloc(static_cast<size_t>(wanted)))
                : nullptr;
    if (data_ == nullptr) {
        OutOfMemory(e);
        return false;
    }
    if (prefixSize > 0) {
        std::memcpy(data_, prefix, static_cast<size_t>(prefixSize));
    }
    if (pieceSize > 0) {
        std::memcpy(data_ + prefixSize, piece, static_cast<size_t>(pieceSize));
    }
    size_ = needed;
    *capacity = wanted;
    return true;
}

void DiffSequence::ReadAll(FileSys* file, const DiffSequence* twin, ErrorInfo* e) {
    file->Open(FileModeRead, e);
    if (e->Failed()) {
        return;
    }
    // The size only sizes the first block: the object may deliver more
    // (gzip, converted text) or less than the disk holds.
    // Pieces of up to kReadPiece, less for a small file, never less than
    // "filesys.bufsize".
    const int64_t onDisk = file->GetSize();
    const int64_t bufferSize = TunableValue(TunFilesysBufsize);
    const int64_t fitting = onDisk >= 0 && onDisk < kReadPiece ? onDisk + 1 : kReadPiece;
    const int64_t piece = bufferSize > fitting ? bufferSize : fitting;
    int64_t capacity = (onDisk > 0 && onDisk < (int64_t{1} << 40) ? onDisk : 0) + piece;
    // While the bytes are twin's they are only compared, a piece at a time.
    std::unique_ptr<char[]> compared;
    int64_t matched = 0;
    // Room for size / 32 + 200 units before the first growth; the units are
    // cut while the pieces arrive, each still in the cache.
    expected_ = onDisk > 0 ? onDisk : 0;
    if (!Reserve(expected_ / 32 + 200, e)) {
        file->Close(nullptr);
        return;
    }
    offsets_[0] = 0;
    if (twin != nullptr) {
        compared.reset(new (std::nothrow) char[static_cast<size_t>(piece)]);
        if (!compared) {
            twin = nullptr;
        }
    }
    if (twin == nullptr) {
        data_ = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
        if (data_ == nullptr) {
            OutOfMemory(e);
            file->Close(nullptr);
            return;
        }
    }
    for (;;) {
        char* into;
        int want;
        if (twin != nullptr) {
            into = compared.get();
            want = static_cast<int>(piece);
        } else {
            if (capacity == size_) {
                const int64_t grown = capacity > INT64_MAX / 2 ? 0 : capacity * 2;
                char* more =
                    grown > 0 && static_cast<uint64_t>(grown) <= SIZE_MAX
                        ? static_cast<char*>(std::realloc(data_, static_cast<size_t>(grown)))
                        : nullptr;
                if (more == nullptr) {
                    OutOfMemory(e);
                    file->Close(nullptr);
                    return;
                }
                data_ = more;
                capacity = grown;
            }
            const int64_t room = capacity - size_;
            into = data_ + size_;
            want = static_cast<int>(room > piece ? piece : room);
        }
        const int got = file->Read(into, want, e);
        if (got < 0 || e->Failed()) {
            if (!e->Failed()) {
                e->SetSystemError("read", file->Name()->Chars(), EIO);
            }
            file->Close(nullptr);
            return;
        }
        if (got == 0) {
            break;
        }
        if (twin == nullptr) {
            size_ += got;
            reader_->LoadPiece(this, &loaded_, size_ - got, false, e);
            if (e->Failed()) {
                file->Close(nullptr);
                return;
            }
        } else if (matched + got <= twin->size_ &&
                   std::memcmp(twin->data_ + matched, into, static_cast<size_t>(got)) == 0) {
            matched += got;
        } else {
            // The first difference: from here on the bytes are kept.
            if (!Keep(twin->data_, matched, into, got, &capacity, e)) {
                file->Close(nullptr);
                return;
            }
            twin = nullptr;
        }
    }
    file->Close(e);
    if (twin == nullptr || e->Failed()) {
        return;
    }
    if (matched == twin->size_) {
        std::free(hashes_);
        std::free(offsets_);
        data_ = twin->data_;
        size_ = twin->size_;
        hashes_ = twin->hashes_;
        offsets_ = twin->offsets_;
        count_ = twin->count_;
        capacity_ = twin->capacity_;
        shared_ = true;
    } else {
        Keep(twin->data_, matched, nullptr, 0, &capacity, e);  // a beginning of twin
    }
}

bool DiffSequence::Reserve(int64_t capacity, ErrorInfo* e) {
    if (capacity > int64_t{kMaxUnits} + 2) {
        capacity = int64_t{kMaxUnits} + 2;
    }
    if (capacity <= capacity_) {
        OutOfMemory(e);
        return false;
    }
    auto* hashes = static_cast<uint32_t*>(
        std::realloc(hashes_, static_cast<size_t>(capacity) * sizeof(uint32_t)));
    if (hashes == nullptr) {
        OutOfMemory(e);
        return false;
    }
    hashes_ = hashes;
    auto* offsets = static_cast<int64_t*>(
        std::realloc(offsets_, static_cast<size_t>(capacity) * sizeof(int64_t)));
    if (offsets == nullptr) {
        OutOfMemory(e);
        return false;
    }
    offsets_ = offsets;
    capacity_ = static_cast<int>(capacity);
    return true;
}

bool DiffSequence::Grow(ErrorInfo* e) {
    // The first growth estimates the whole file from the average unit so
    // far (with 30% to spare); later ones, and an estimate that would not
    // grow, double.
    int64_t wanted = int64_t{capacity_} * 2;
    if (growths_ == 0 && count_ > 0 && offsets_[count_ - 1] > 0) {
        const int64_t average = offsets_[count_ - 1] / count_;
        const int64_t size = expected_ > size_ ? expected_ : size_;
        const int64_t estimate = average > 0 ? (size / 10 * 13) / average : 0;
        if (estimate > int64_t{count_} + 1) {
            wanted = estimate;
        }
    }
    ++growths_;
    return Reserve(wanted, e);
}

#pragma once
// DiffSequence: one compared file cut into units. The file is read once to
// its end through its file object, so translated text (line ends, Unicode,
// gzip) is compared as the object delivers it; the delivered bytes are kept,
// and every later look at a unit (equality, copying into the output) reads
// them, never the file again. Per unit: its hash in a dense array (the search
// walks it) and its start offset; the record after the last unit holds the
// end offset.

#include <cstdint>
#include <memory>

class ErrorInfo;
class FileSys;
class Sequencer;

class DiffSequence {
public:
    // The most units a sequence holds (run bounds are ints).
    static constexpr int kMaxUnits = 0x7FFFFFFD;

    // Opens file for reading, reads it to the end, closes it and cuts it
    // into units with the reader of that kind. Does nothing when e already
    // holds an error; an open, read or memory failure is left in e.
    //
    // twin (optional, read with the same kind, and outliving this sequence):
    // while the file matches twin's bytes it is compared piece by piece
    // instead of kept, and a file equal to twin shares twin's bytes and
    // units.
    DiffSequence(FileSys* file, int readerKind, ErrorInfo* e, const DiffSequence* twin = nullptr);
    ~DiffSequence();
    DiffSequence(const DiffSequence&) = delete;
    DiffSequence& operator=(const DiffSequence&) = delete;

    int Count() const { return count_; }
    const uint32_t* Hashes() const { return hashes_; }
    const char* UnitText(int i) const { return data_ + offsets_[i]; }
    int64_t UnitLength(int i) const { return offsets_[i + 1] - offsets_[i]; }
    // The offset of unit i; i == Count() gives the end.
    int64_t UnitStart(int i) const { return offsets_[i]; }
    // Whether the reader counts unit i here and unit j of other as equal.
    bool Equal(int i, const DiffSequence& other, int j) const;

    // For the readers while loading: the delivered bytes, and one unit at a
    // time (false after a memory failure, reported in e).
    const char* Data() const { return data_; }
    int64_t Size() const { return size_; }
    bool AddUnit(uint32_t hash, int64_t start, ErrorInfo* e) {
        if (count_ + 1 >= capacity_ && !Grow(e)) {
            return false;
        }
        hashes_[count_] = hash;
        offsets_[count_] = start;
        ++count_;
        return true;
    }

private:
    void ReadAll(FileSys* file, const DiffSequence* twin, ErrorInfo* e);
    bool Keep(const char* prefix, int64_t prefixSize, const char* piece, int64_t pieceSize,
              int64_t* capacity, ErrorInfo* e);
    bool Grow(ErrorInfo* e);
    bool Reserve(int64_t capacity, ErrorInfo* e);

    std::unique_ptr<Sequencer> reader_;
    int readerKind_;
    char* data_ = nullptr;
    int64_t size_ = 0;
    uint32_t* hashes_ = nullptr;
    int64_t* offsets_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    int growths_ = 0;
    bool shared_ = false;   // bytes and units are the twin's
    int64_t loaded_ = 0;    // the bytes cut into units so far
    int64_t expected_ = 0;  // the size at open, for the first growth
};

/*
 * Builds a merged file from a stream of tagged pieces and works out how it was resolved. Open
 * creates the temporaries, Write routes each piece by its bits into files and digests, and Close
 * writes a last end marker if one is due and completes the digests. Chunk counts and the marker
 * count then drive AutoResolve, while DetectResolve and HasMarkers read the result file again,
 * since the user may have edited it. Select finally moves the result or their file onto yours,
 * which empties the member it came from.
 */
#include "client/client_merge3.h"

#include <string>

#include "charset/charset_cvt.h"
#include "client/client_file_handle.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_views.h"

namespace {

// The option letters (and digits, for context sizes) the diffs know.
constexpr char kDiffFlagLetters[] = "cCuUnshHvblwgGxXtT0123456789";

// The prefix is written even without a name, so a null name still gives a recognisable marker such
// as ">>>> ORIGINAL ".
void AssignOrEmpty(StrBuf* out, const char* prefix, const StrPtr* name) {
    out->Reset();
    out->AppendText(prefix);
    if (name) {
        out->AppendText(*name);
    }
}

}  // namespace

ClientMerge3::ClientMerge3(ClientUser* user, int yourType, int resultType, int theirType,
                           int baseType)
    : ClientMerge(user),
      yourType_(yourType),
      resultType_(resultType),
      theirType_(theirType),
      baseType_(baseType) {}

// The files go before their converters.
ClientMerge3::~ClientMerge3() {
    // The converters are declared after the files and would otherwise be destroyed first, leaving
    // the files with plain pointers to them.
    yours_.reset();
    base_.reset();
    theirs_.reset();
    result_.reset();
}

// With markers or conflicts the result file holds lines that never went into mergedSum_, so the
// digest would not describe it and none is given.
const StrPtr* ClientMerge3::GetMergeDigest() {
    if (markers_ != 0 || conflictChunks_ != 0) {
        return nullptr;
    }
    return &mergedDigest_;
}

void ClientMerge3::SetNames(const StrPtr* base, const StrPtr* their, const StrPtr* your) {
    AssignOrEmpty(&baseMarker_, ">>>> ORIGINAL ", base);
    AssignOrEmpty(&theirMarker_, "==== THEIRS ", their);
    AssignOrEmpty(&yourMarker_, "==== YOURS ", your);
    // This marker carries both names: their "a" and your "b" give "==== BOTH a b".
    AssignOrEmpty(&bothMarker_, "==== BOTH ", their);
    bothMarker_.AppendText(" ");
    if (your) {
        bothMarker_.AppendText(*your);
    }
    endMarker_.Reset();
    // Must not be empty: Open takes an empty end marker to mean that the names are still unset.
    endMarker_.AppendText("<<<<");
}

// Other characters are dropped one by one, the dash among them: "-du" leaves "u", as "d" is not in
// the list.
void ClientMerge3::SetDiffFlags(const StrPtr& flags) {
    diffFlags_.Reset();
    for (int32_t i = 0; i < flags.Len(); ++i) {
        const char c = flags.Chars()[i];
        if (c != '\0' && std::string(kDiffFlagLetters).find(c) != std::string::npos) {
            diffFlags_.AddChar(c);
        }
    }
    diffFlags_.TerminateNul();
}

void ClientMerge3::Open(const StrPtr& path, ErrorInfo* e, std::unique_ptr<CharSetCvt> converter,
                        int charset) {
    if (endMarker_.Len() == 0) {  // SetNames was never called
        SetNames(nullptr, nullptr, nullptr);
    }
    yours_ = MakeFile(yourType_, path, charset);
    base_ = MakeTemp(baseType_, path, charset);
    theirs_ = MakeTemp(theirType_, path, charset);
    result_ = MakeTemp(resultType_, path, charset);
    if (!yours_ || !base_ || !theirs_ || !result_) {
        e->SetMessage(MsgAdHoc::FileTypeNotHandled);
        return;
    }
    theirs_->SetModTime(theirTime_);
    if (converter) {
        // Each file gets a converter of its own, because a converter keeps counters and the writes
        // to the three files are interleaved. The duplicates are taken before the original is
        // moved away.
        theirCvt_.reset(converter->Duplicate());
        resultCvt_.reset(converter->Duplicate());
        baseCvt_ = std::move(converter);
        base_->SetTranslator(baseCvt_.get());
        theirs_->SetTranslator(theirCvt_.get());
        result_->SetTranslator(resultCvt_.get());
    }
    yourChunks_ = theirChunks_ = conflictChunks_ = bothChunks_ = 0;
    previousBits_ = 0;
    markers_ = 0;
    needsNewline_ = false;

    base_->Open(FileModeWrite, e);
    if (e->Failed()) {
        return;
    }
    theirs_->Open(FileModeWrite, e);
    if (!e->Failed()) {
        result_->Open(FileModeWrite, e);
    }
}

void ClientMerge3::WriteMarker(const StrBuf& marker, ErrorInfo* e) {
    // A marker has to stand on a line of its own, or HasMarkers would not find it. After text
    // ending in "abc" without a newline, one is added first.
    if (needsNewline_) {
        result_->Write("\n", 1, e);
    }
    result_->Write(marker.Chars(), marker.Len(), e);
    result_->Write("\n", 1, e);
    needsNewline_ = false;
    ++markers_;
}

// Write calls this only when the bits change, so a chunk sent in several pieces counts once. A
// conflict typically runs 17, 26, 28 and then 15: 17 raises conflictChunks_ and writes the
// ORIGINAL marker, 26 and 28 write THEIRS and YOURS without counting, and 15 writes the end
// marker.
void ClientMerge3::CountAndMark(int bits, ErrorInfo* e) {
    const StrBuf* marker = &baseMarker_;
    switch (bits) {
        case ChunkTheirs | ChunkResult:
            ++theirChunks_;
            marker = &theirMarker_;
            break;
        case ChunkYours | ChunkResult:
            ++yourChunks_;
            marker = &yourMarker_;
            break;
        case ChunkTheirs | ChunkYours | ChunkResult:
            ++bothChunks_;
            marker = &bothMarker_;
            break;
        case ChunkBase | ChunkTheirs | ChunkYours | ChunkResult:
            marker = &endMarker_;
            break;
        case ChunkBase | ChunkConflict:
            ++conflictChunks_;
            break;
        case ChunkTheirs | ChunkResult | ChunkConflict:
            marker = &theirMarker_;
            break;
        case ChunkYours | ChunkResult | ChunkConflict:
            marker = &yourMarker_;
            break;
        default:
            break;
    }
    // The first piece starts the file: it gets a marker only when it is
    // part of a conflict, never one for show-all.
    const bool first = previousBits_ == 0;
    // Common text (15) is marked outside show-all only when the piece before it belonged to a
    // conflict, which is where the end marker is due.
    if ((showAll_ && !first) || (bits & ChunkConflict) ||
        (bits == (ChunkBase | ChunkTheirs | ChunkYours | ChunkResult) &&
         (previousBits_ & ChunkConflict))) {
        WriteMarker(*marker, e);
    }
}

void ClientMerge3::Write(const StrPtr& text, const StrPtr* bitsText, ErrorInfo* e) {
    if (!result_) {
        return;
    }
    const int bits = bitsText ? bitsText->ToInt() : 0;
    if (bits != previousBits_) {
        CountAndMark(bits, e);
        if (e->Failed()) {
            return;
        }
    }
    // Updated after CountAndMark, which needs the earlier value to see that a conflict has ended,
    // but before the return for empty text, so that a conflict side without text still gets its
    // marker and counts as the previous piece.
    previousBits_ = bits;
    if (text.Len() == 0) {
        return;
    }
    const char* data = text.Chars();
    const int length = text.Len();
    if (bits & ChunkBase) {
        base_->Write(data, length, e);
    }
    if (bits & ChunkTheirs) {
        theirs_->Write(data, length, e);
        theirSum_.Update(data, length);
    }
    if (bits & ChunkYours) {
        // Your text is only summed, not written: the file itself is already in the workspace.
        yourSum_.Update(data, length);
    }
    if (bits & ChunkResult) {
        mergedSum_.Update(data, length);
        result_->Write(data, length, e);
    } else if (showAll_ || bits == (ChunkBase | ChunkConflict)) {
        // The original text of a conflict, or any non-result text in show-all mode, is there for
        // the reader and stays out of mergedSum_.
        result_->Write(data, length, e);
    }
    needsNewline_ = data[length - 1] != '\n';
}

void ClientMerge3::Close(ErrorInfo* e) {
    if (!result_) {
        return;
    }
    // A conflict that ends the file still gets its end marker.
    if (previousBits_ & ChunkConflict) {
        WriteMarker(endMarker_, e);
    }
    base_->Close(e);
    theirs_->Close(e);
    result_->Close(e);
    // The digests are filled only here, so DetectResolve has something to compare with only after
    // Close.
    yourSum_.Final(&yourDigest_);
    theirSum_.Final(&theirDigest_);
    mergedSum_.Final(&mergedDigest_);
}

MergeStatus ClientMerge3::AutoResolve(ResolveMode mode) {
    ErrorInfo message;
    message.SetMessage(MsgClient::DiffChunks)
        .AddArg(int64_t{yourChunks_})
        .AddArg(int64_t{theirChunks_})
        .AddArg(int64_t{bothChunks_})
        .AddArg(int64_t{conflictChunks_});
    Tell(message);
    const bool force = mode == ResolveForce;
    // A show-all result can hold markers even without a conflict, so a forced resolve suggests
    // editing it.
    if (showAll_ && force) {
        return MergeEdit;
    }
    if (conflictChunks_ != 0) {
        return force ? MergeEdit : MergeSkip;
    }
    // With no changes of yours, their file already is the merge; this also holds when neither side
    // changed or both made the same changes.
    if (yourChunks_ == 0) {
        return MergeTheirs;
    }
    if (theirChunks_ == 0) {
        return MergeYours;
    }
    // Only the result file carries marker lines, so this test comes after the two answers that use
    // a whole side. With 2 chunks of yours, 1 of theirs and no markers, safe mode skips and the
    // other modes accept the merge.
    if (markers_ != 0) {
        return force ? MergeEdit : MergeSkip;
    }
    return mode == ResolveSafe ? MergeSkip : MergeMerged;
}

// The inverse converter lives only for this call, so the writer must be back in place before the
// function returns, or result_ would keep a pointer to a destroyed object.
template <typename Read>
void ClientMerge3::ReadResult(Read read) {
    std::unique_ptr<CharSetCvt> reader;
    if (resultCvt_) {
        reader.reset(resultCvt_->Inverse());
        result_->SetTranslator(reader.get());
    }
    read();
    if (resultCvt_) {
        resultCvt_->ResetCounters();
        result_->SetTranslator(resultCvt_.get());
    }
}

// The order decides when digests coincide: if only their side changed, the merged text equals
// theirs and the answer is MergeTheirs. A result that cannot be read counts as edited.
MergeStatus ClientMerge3::DetectResolve() {
    if (!result_) {
        return MergeEdit;
    }
    StrBuf digest;
    ErrorInfo e;
    ReadResult([&] { result_->Md5Digest(&digest, &e); });
    if (e.Failed()) {
        return MergeEdit;
    }
    if (ClientSameDigest(digest, theirDigest_)) {
        return MergeTheirs;
    }
    if (ClientSameDigest(digest, yourDigest_)) {
        return MergeYours;
    }
    if (ClientSameDigest(digest, mergedDigest_)) {
        return MergeMerged;
    }
    return MergeEdit;
}

bool ClientMerge3::HasMarkers() {
    bool found = false;
    if (!result_) {
        return found;
    }
    ReadResult([&] {
        ErrorInfo e;
        result_->Open(FileModeRead, &e);
        if (e.Failed()) {
            return;
        }
        const StrBuf* markers[] = {&baseMarker_, &theirMarker_, &yourMarker_, &bothMarker_,
                                   &endMarker_};
        StrBuf line;
        while (!found && result_->ReadLine(&line, &e) != 0 && !e.Failed()) {
            // A carriage return left from a CRLF line end would spoil the comparison of whole
            // lines.
            if (line.Len() > 0 && line.Chars()[line.Len() - 1] == '\r') {
                line.SetLength(line.Len() - 1);
            }
            const char c = line.Len() > 0 ? line.Chars()[0] : '\0';
            // Each marker begins with one of these three characters, so other lines are passed
            // over without building strings.
            if (c != '<' && c != '>' && c != '=') {
                continue;
            }
            for (const StrBuf* marker : markers) {
                if (line.Len() == marker->Len() &&
                    std::string(line.Chars(), static_cast<size_t>(line.Len())) ==
                        std::string(marker->Chars(), static_cast<size_t>(marker->Len()))) {
                    found = true;
                    break;
                }
            }
        }
        result_->Close(nullptr);
    });
    return found;
}

// markers_ counts lines written and does not drop when the user edits them out, so the file is
// read again, but only if there were any.
int ClientMerge3::IsAcceptable() {
    return markers_ == 0 || !HasMarkers() ? 1 : 0;
}

void ClientMerge3::MoveOntoYours(std::unique_ptr<FileSys>* file, ErrorInfo* e) {
    (*file)->Rename(yours_.get(), e);
    // Nothing has changed at this point: the temporary keeps its delete mark and yours_ still
    // stands for the workspace file.
    if (e->Failed()) {
        return;
    }
    (*file)->Set(*yours_->Name());
    (*file)->ClearDeleteOnClose();
    yours_ = std::move(*file);
}

void ClientMerge3::Select(MergeStatus status, ErrorInfo* e) {
    if (!yours_) {
        return;
    }
    switch (status) {
        case MergeMerged:
        case MergeEdit:
            MoveOntoYours(&result_, e);
            break;
        case MergeTheirs:
            // Made writable before the move, so that a failure leaves the workspace file as it
            // was.
            theirs_->Chmod(1, e);
            if (!e->Failed()) {
                MoveOntoYours(&theirs_, e);
            }
            break;
        default:
            break;
    }
}

const char* ClientMerge3::DefaultAnswer(MergeStatus suggested) const {
    switch (suggested) {
        case MergeMerged:
            return "am";
        case MergeEdit:
            // With 1 conflict a forced AutoResolve suggests MergeEdit and markers were written, so
            // the default is "e"; "ae" is offered only for a result that got none.
            return markers_ != 0 ? "e" : "ae";
        case MergeTheirs:
            return "at";
        case MergeYours:
            return "ay";
        default:
            return "s";
    }
}

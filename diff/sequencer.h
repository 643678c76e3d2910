#pragma once
// Sequencer: how a compared file is cut into units and when two units are
// equal. One subclass per reader kind of DiffFlags; a sequence's units are
// hashed while loading, and the equality test is asked only about units
// whose hashes agree.

#include <cstdint>
#include <memory>

class DiffSequence;
class ErrorInfo;

class Sequencer {
public:
    virtual ~Sequencer() = default;
    // True when unit i of a and unit j of b count as equal. This base test:
    // the same bytes.
    virtual bool Equal(const DiffSequence& a, int i, const DiffSequence& b, int j) const;
    // Cuts the sequence's bytes into units, adding each with its hash.
    virtual void Load(DiffSequence* sequence, ErrorInfo* e) const = 0;
    // The same while the bytes arrive (fresh: where the bytes new since the
    // last call start): cuts the complete units from *loaded on (all of them
    // when final) and moves *loaded past them. This base waits for the
    // final call and then loads everything.
    virtual void LoadPiece(DiffSequence* sequence, int64_t* loaded, int64_t fresh, bool final,
                           ErrorInfo* e) const;

    // The reader for a DiffReaderKind; lines for an unknown kind.
    static std::unique_ptr<Sequencer> Make(int kind);
};

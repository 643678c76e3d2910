#pragma once
// A three-way merge without a common base: the same streaming and
// dialogue as ClientMerge3, but with no base to tell whose change a piece
// is, only their pieces are counted and the automatic answer is theirs
// when there are none, else skip (theirs when forced).

#include "client/client_merge3.h"

class ClientMerge32 : public ClientMerge3 {
public:
    using ClientMerge3::ClientMerge3;

    MergeStatus AutoResolve(ResolveMode mode) override;
};

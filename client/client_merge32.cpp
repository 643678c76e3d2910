/*
 * Reports the count of their pieces, then picks a status from it, the mode and show-all.
 */
#include "client/client_merge32.h"

#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"

MergeStatus ClientMerge32::AutoResolve(ResolveMode mode) {
    ErrorInfo message;
    message.SetMessage(MsgClient::DiffChunksNoBase).AddArg(int64_t{GetTheirChunks()});
    Tell(message);
    const bool force = mode == ResolveForce;
    // Comes first, so forced show-all gives MergeEdit even at zero chunks.
    if (HasShowAll() && force) {
        return MergeEdit;
    }
    if (GetTheirChunks() == 0) {
        return MergeTheirs;
    }
    return force ? MergeTheirs : MergeSkip;
}

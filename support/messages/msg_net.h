#pragma once
// RPC and network transports, SSL (subsystem 3).

#include "support/messages/catalog_entry.h"

namespace MsgNet {

inline constexpr int kSubsystem = 3;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/net.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/net.def"
#undef MSG
};

}  // namespace MsgNet

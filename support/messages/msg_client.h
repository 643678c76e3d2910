#pragma once
// Client-side operations and merge prompts (subsystem 8).

#include "support/messages/catalog_entry.h"

namespace MsgClient {

inline constexpr int kSubsystem = 8;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/client.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/client.def"
#undef MSG
};

}  // namespace MsgClient

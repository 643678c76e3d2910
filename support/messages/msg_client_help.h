#pragma once
// Help and usage of client-side commands (subsystem 10).

#include "support/messages/catalog_entry.h"

namespace MsgClientHelp {

inline constexpr int kSubsystem = 10;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/client_help.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/client_help.def"
#undef MSG
};

}  // namespace MsgClientHelp

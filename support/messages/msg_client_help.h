#pragma once
// Help and usage of client-side commands (subsystem 10).

#include "messages/catalog_entry.h"

namespace MsgClientHelp {

inline constexpr int kSubsystem = 10;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "messages/client_help.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "messages/client_help.def"
#undef MSG
};

}  // namespace MsgClientHelp

#pragma once
// Server commands and forms: the few messages the client raises or matches
// (subsystem 7).

#include "support/messages/catalog_entry.h"

namespace MsgServer {

inline constexpr int kSubsystem = 7;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/server.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/server.def"
#undef MSG
};

}  // namespace MsgServer

#pragma once
// Support library: options, dictionaries, settings, translation, compression (subsystem 1).

#include "support/messages/catalog_entry.h"

namespace MsgSupport {

inline constexpr int kSubsystem = 1;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/support.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/support.def"
#undef MSG
};

}  // namespace MsgSupport

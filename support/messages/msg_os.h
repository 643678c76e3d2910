/*
 * Expands one message list twice, first through the constant macro and then, inside kAll, through
 * the entry macro.
 */
#pragma once
// Operating-system and file-system errors (subsystem 0).

#include "support/messages/catalog_entry.h"

namespace MsgOs {

inline constexpr int kSubsystem = 0;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/messages/os.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/messages/os.def"
#undef MSG
};

}  // namespace MsgOs

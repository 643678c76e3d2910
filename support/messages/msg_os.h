#pragma once
// Operating-system and file-system errors (subsystem 0).

#include "messages/catalog_entry.h"

namespace MsgOs {

inline constexpr int kSubsystem = 0;

#define MSG Q7VC_MESSAGE_CONSTANT
#include "messages/os.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "messages/os.def"
#undef MSG
};

}  // namespace MsgOs

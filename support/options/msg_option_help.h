#pragma once
// The help texts of the long options, shown by the flag parser's explain mode.
// Part of the support catalog (subsystem 1).

#include "support/messages/catalog_entry.h"

namespace MsgOptionHelp {

#define MSG Q7VC_MESSAGE_CONSTANT
#include "support/options/option_help.def"
#undef MSG

inline constexpr CatalogEntry kAll[] = {
#define MSG Q7VC_MESSAGE_ENTRY
#include "support/options/option_help.def"
#undef MSG
};

}  // namespace MsgOptionHelp

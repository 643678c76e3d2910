#pragma once
// Every catalog the client carries, one row per subsystem number, for code
// that walks or searches the messages by code rather than naming them.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "support/messages/catalog_entry.h"
#include "support/messages/msg_client.h"
#include "support/messages/msg_client_help.h"
#include "support/messages/msg_net.h"
#include "support/messages/msg_os.h"
#include "support/messages/msg_server.h"
#include "support/messages/msg_support.h"

struct MessageCatalog {
    const char* name;
    int subsystem;
    const CatalogEntry* entries;
    size_t count;
};

#define Q7VC_MESSAGE_CATALOG(name, ns) \
    { name, ns::kSubsystem, ns::kAll, std::size(ns::kAll) }

inline constexpr MessageCatalog kMessageCatalogs[] = {
    Q7VC_MESSAGE_CATALOG("CatalogOs", MsgOs),
    Q7VC_MESSAGE_CATALOG("CatalogSupport", MsgSupport),
    Q7VC_MESSAGE_CATALOG("CatalogNet", MsgNet),
    Q7VC_MESSAGE_CATALOG("CatalogServer", MsgServer),
    Q7VC_MESSAGE_CATALOG("CatalogClient", MsgClient),
    Q7VC_MESSAGE_CATALOG("CatalogClientHelp", MsgClientHelp),
};

#undef Q7VC_MESSAGE_CATALOG

// The carried message that is the same message as the code (same subsystem
// and sub-code; the other bits do not take part), or null when the client
// does not carry it.
inline const MessageDef* FindCatalogMessage(uint32_t code) {
    const MessageDef probe{code, nullptr};
    for (const MessageCatalog& catalog : kMessageCatalogs) {
        if (catalog.subsystem != probe.Subsystem()) {
            continue;
        }
        for (size_t i = 0; i < catalog.count; ++i) {
            if (catalog.entries[i].def->SubCode() == probe.SubCode()) {
                return catalog.entries[i].def;
            }
        }
    }
    return nullptr;
}

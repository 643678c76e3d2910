// The password: a ticket from the ticket file, else Q7PASSWD.

#include <cstring>
#include <memory>

#include "charset/charset_api.h"
#include "charset/charset_cvt.h"
#include "client/client_settings.h"
#include "net/ticket_file.h"
#include "settings/settings_store.h"

namespace {

bool SameBytes(const StrPtr& a, const StrPtr& b) {
    return a.Len() == b.Len() &&
           std::memcmp(a.Chars(), b.Chars(), static_cast<size_t>(a.Len())) == 0;
}

// The ticket of (key, user) in the file at path; false when there is none.
bool FindTicket(const StrPtr& path, const StrPtr& key, const StrPtr& user, StrBuf* out) {
    TicketFile tickets(path);
    const char* ticket = tickets.Lookup(key, user);
    if (!ticket) {
        return false;
    }
    out->Reset();
    out->AppendText(ticket);
    return true;
}

}  // namespace

const StrBuf& ClientSettings::ResolvePassword(const StrPtr& user, bool force) {
    StrBuf& password = At(Slot::Password);
    const StrBuf& altKey = Get(Slot::AltTicketKey);
    if (!force && password.Len() > 0 && SameBytes(Get(Slot::TicketKeyUsed), altKey)) {
        return password;
    }

    // Tickets are kept under the user's name in UTF-8.
    StrBuf name;
    name.AppendText(user.Len() > 0 ? user : ResolveUser());
    if (translation_.Output() != 0) {
        std::unique_ptr<CharSetCvt> toUtf8(
            CharSetCvt::FindConverter(translation_.Output(), CharSetApi::CsUtf8));
        int length = 0;
        if (const char* converted =
                toUtf8 ? toUtf8->ConvertAll(name.Chars(), name.Len(), &length) : nullptr) {
            name.Reset();
            name.AppendText(converted, length);
        }
    }
    if (noCase_) {
        name.LowerAscii();
    }

    const StrBuf& ticketFile = ResolveTicketFile();
    StrBuf ticket;
    if (altKey.Len() > 0 && FindTicket(ticketFile, altKey, name, &ticket)) {
        At(Slot::TicketKeyUsed).AssignText(altKey);
        password.AssignText(ticket);
    }
    if (password.Len() == 0) {
        const StrBuf& port = ResolvePort();
        if (FindTicket(ticketFile, port, name, &ticket)) {
            At(Slot::TicketKeyUsed).AssignText(port);
            password.AssignText(ticket);
        }
    }

    // Against a server that asks for more security, a password stored in
    // the registry does not count.
    if (const char* setting = store_->GetValue("Q7PASSWD")) {
        if (securityLevel_ < 2 || !store_->FromRegistry("Q7PASSWD")) {
            StrBuf value;
            value.AppendText(setting);
            if (password.Len() == 0) {
                password.AssignText(value);
            } else if (Get(Slot::SecondPassword).Len() == 0) {
                At(Slot::SecondPassword).AssignText(value);
            }
        }
    }
    return password;
}

// Prints what the connection settings resolve to in this process's
// environment, one "name=value" line each, for tests that run it with an
// environment of their choosing.

#include <cstdio>

#include "client/client_settings.h"
#include "files/file_hooks.h"
#include "files/os_name.h"

namespace {

void Print(const char* name, const StrPtr& value) {
    std::printf("%s=%.*s\n", name, static_cast<int>(value.Len()), value.Chars());
}

}  // namespace

int main() {
    ClientSettings settings;
    Print("port", settings.ResolvePort());
    Print("user", settings.ResolveUser());
    Print("client", settings.ResolveClient());
    Print("tickets", settings.ResolveTicketFile());
    StrBuf file;
    OsName(settings.ResolveTicketFile(), FileNameCharset, &file);
    Print("ticketsFile", file);
    Print("password", settings.ResolvePassword());
    return 0;
}

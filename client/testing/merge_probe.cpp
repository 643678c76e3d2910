// Runs one command against the server Q7PORT names, with the console user
// interface: prompts on this terminal, the editor and merge program from
// Q7EDITOR and Q7MERGE. For the end-to-end tests of interactive merges.
//
//   client_merge_probe [command]     (default "merge")
//
// Exits with 0, 1 when errors were shown, 2 when no connection opened;
// Ctrl-C ends it with 255 after the clean-ups.

#include <cstdio>

#include "client/client.h"
#include "client/client_api.h"
#include "client/client_user.h"
#include "support/errors/error_info.h"
#include "support/interrupts/interrupt_registry.h"

int main(int argc, char** argv) {
    InterruptRegistry::Instance().InstallHandler();
    ClientApi api;
    ErrorInfo e;
    api.OpenConnection(&e);
    if (e.Failed()) {
        StrBuf text;
        e.Format(text, 0);
        std::fprintf(stderr, "%s", text.Chars());
        return 2;
    }
    ClientUser user;
    api.GetClient().RunCommand(argc > 1 ? argv[1] : "merge", &user);
    api.GetClient().WaitForCommands(&user);
    api.GetClient().CloseConnection(&e);
    return api.GetClient().ErrorCount() != 0 ? 1 : 0;
}

#pragma once
// A write to a socket or pipe whose reader has gone must come back as an
// error the caller reports, not end the process. Where the system signals
// such a write (SIGPIPE), the signal is ignored process-wide, once, and only
// while it still has its default action, so a handler someone installed is
// kept. Children get the default back at their start (the command runner's
// rule), so the programs we run behave as usual.
void IgnoreBrokenPipes();

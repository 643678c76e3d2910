#!/usr/bin/env python3
"""Runs a command on a new terminal (a pty as its controlling terminal and
its standard input, output and error) and types into it.

usage: pty_run.py [--prompt TEXT] [--wait-echo-off] [--wait-read] [--send TEXT]
                  -- cmd...

--prompt: wait until the command has written TEXT.
--wait-echo-off: then wait until the terminal's echo is off.
--wait-read: then wait until the command waits in a read of its standard
        input (anything typed before that could be flushed away).
--send: then type TEXT (Python escapes: \\r, \\n, \\x03 for Ctrl-C,
        \\x04 for end of input).
Prints the lines exit=<status> (negative: killed by that signal),
echo_off_seen=<0|1> (echo was off while waiting) and echo_after=<0|1> (echo
is on once the command has ended), then everything the terminal showed.
"""

import fcntl
import os
import select
import subprocess
import sys
import termios
import time

LIMIT_SECONDS = 60


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


# The number of the read system call, as /proc/<pid>/syscall shows it.
READ_CALL = {"x86_64": "0", "aarch64": "63", "i686": "3", "armv7l": "3"}


def reading_stdin(pid):
    """True when pid waits in read(0, ...); None when the system cannot
    tell (no /proc, or no permission to look)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    if os.uname().machine not in READ_CALL:
        return None
    return (len(fields) > 1 and fields[0] == READ_CALL.get(os.uname().machine)
            and int(fields[1], 16) == 0)


def read_some(master, out, wait):
    ready, _, _ = select.select([master], [], [], wait)
    if not ready:
        return True
    try:
        data = os.read(master, 4096)
    except OSError:
        return False
    if not data:
        return False
    out.extend(data)
    return True


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    prompt = wait_echo = wait_read = send = None
    i = 0
    while i < len(options):
        if options[i] == "--prompt":
            prompt = options[i + 1].encode()
            i += 2
        elif options[i] == "--wait-echo-off":
            wait_echo = True
            i += 1
        elif options[i] == "--wait-read":
            wait_read = True
            i += 1
        elif options[i] == "--send":
            send = options[i + 1].encode().decode("unicode_escape").encode("latin-1")
            i += 2
        else:
            raise SystemExit("unknown option " + options[i])

    master, slave = os.openpty()

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                             preexec_fn=controlling_terminal, close_fds=True)
    deadline = time.monotonic() + LIMIT_SECONDS
    out = bytearray()
    alive = True
    echo_off_seen = False
    if prompt is not None:
        while alive and prompt not in out and time.monotonic() < deadline:
            alive = read_some(master, out, 0.1)
    if wait_echo:
        while echo_on(slave) and child.poll() is None and time.monotonic() < deadline:
            read_some(master, out, 0.05)
        echo_off_seen = not echo_on(slave)
    if wait_read:
        while (reading_stdin(child.pid) is False and child.poll() is None
               and time.monotonic() < deadline):
            read_some(master, out, 0.05)
    if send is not None:
        os.write(master, send)
    while child.poll() is None and time.monotonic() < deadline:
        read_some(master, out, 0.1)
    if child.poll() is None:
        child.kill()
    status = child.wait()
    while read_some(master, out, 0.1) and select.select([master], [], [], 0)[0]:
        pass
    echo_after = echo_on(slave)
    os.close(slave)
    os.close(master)
    sys.stdout.write("exit=%d\necho_off_seen=%d\necho_after=%d\n"
                     % (status, echo_off_seen, echo_after))
    sys.stdout.flush()
    sys.stdout.buffer.write(bytes(out))


if __name__ == "__main__":
    main()

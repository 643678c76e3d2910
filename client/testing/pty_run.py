#!/usr/bin/env python3
"""Runs a command on a new terminal (a pty as its controlling terminal and
its standard input, output and error) and types into it.

usage: pty_run.py [--prompt TEXT] [--wait-echo-off] [--wait-read] [--send TEXT]
                  [--expect TEXT | --type TEXT]... -- cmd...

The options are steps, run in the order given:
--prompt: wait until the command has written TEXT.
--wait-echo-off: wait until the terminal's echo is off.
--wait-read: wait until the command waits in a read of its standard input
        (anything typed before that could be flushed away). After something
        was typed, that is a new read: one begun after the command took the
        typed text.
--send: type TEXT (Python escapes: \\r, \\n, \\x03 for Ctrl-C, \\x04 for
        end of input).
--expect: wait until TEXT appears in the output after the place where the
        previous --expect (or --prompt) matched; repeatable.
--type: --wait-read, then --send TEXT; repeatable.
A step that waits gives up when the command ends or after 60 seconds in all.
Prints the lines exit=<status> (negative: killed by that signal),
echo_off_seen=<0|1> (echo was off while waiting) and echo_after=<0|1> (echo
is on once the command has ended), then everything the terminal showed.

Example, two rounds of a command that reads two lines:
  pty_run.py --expect "Name: " --type "bob\\n" --expect "Age: " --type "7\\n" -- cmd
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


def unescape(text):
    return text.encode().decode("unicode_escape").encode("latin-1")


def parse_steps(options):
    """The options as (kind, value) steps in command-line order."""
    with_value = {"--prompt": "prompt", "--send": "send", "--expect": "expect",
                  "--type": "type"}
    without_value = {"--wait-echo-off": "wait_echo", "--wait-read": "wait_read"}
    steps = []
    i = 0
    while i < len(options):
        if options[i] in with_value and i + 1 < len(options):
            kind = with_value[options[i]]
            text = options[i + 1]
            steps.append((kind, unescape(text) if kind in ("send", "type")
                          else text.encode()))
            i += 2
        elif options[i] in without_value:
            steps.append((without_value[options[i]], None))
            i += 1
        else:
            raise SystemExit("unknown option " + options[i])
    return steps


def voluntary_switches(pid):
    """How often pid has gone to sleep (for a read, among others); None
    when the system cannot tell."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    steps = parse_steps(options)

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
    # Where the next --expect starts looking.
    matched = 0
    # The command's sleep count when it last got typed text while waiting
    # in a read: a read that sleeps after that one is a new read.
    typed_at = None

    def waiting_in_read():
        reading = reading_stdin(child.pid)
        if reading is None:
            return True
        if not reading:
            return False
        switches = voluntary_switches(child.pid)
        return typed_at is None or switches is None or switches > typed_at

    def wait_read():
        while (not waiting_in_read() and child.poll() is None
               and time.monotonic() < deadline):
            read_some(master, out, 0.05)

    def type_text(text):
        nonlocal typed_at
        typed_at = (voluntary_switches(child.pid)
                    if reading_stdin(child.pid) else None)
        os.write(master, text)

    for kind, value in steps:
        if kind in ("prompt", "expect"):
            start = 0 if kind == "prompt" else matched
            while (alive and out.find(value, start) < 0
                   and time.monotonic() < deadline):
                alive = read_some(master, out, 0.1)
            found = out.find(value, start)
            if found >= 0:
                matched = found + len(value)
        elif kind == "wait_echo":
            while echo_on(slave) and child.poll() is None and time.monotonic() < deadline:
                read_some(master, out, 0.05)
            echo_off_seen = not echo_on(slave)
        elif kind == "wait_read":
            wait_read()
        elif kind == "send":
            type_text(value)
        elif kind == "type":
            wait_read()
            type_text(value)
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

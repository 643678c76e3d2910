#!/usr/bin/env python3
"""Scripted conversations with a connection of the library, for tests.

Usage: script_peer.py SCENARIO

Listens on 127.0.0.1 (a free port), prints "port N", accepts one
connection, plays the scenario and prints one line per frame it receives,
until the other side closes:

  plain frames   "<func> name=value ..." in body order (positional values as
                 "=value"; "sndbuf"/"rcvbuf" values as "<n>" when decimal)
  compressed     the same, prefixed "z "
  stream faults  "short frame", "bad header"; "z sync end" when the
                 compressed bytes received end with a sync flush (00 00 ff ff)

The frame format comes from wire_peer.py; compression is raw DEFLATE
(zlib with wbits -15), starting right after "compress1" in our direction and
after "compress2" in theirs.
"""

import os
import socket
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wire_peer import body, decode_body, decode_header, frame  # noqa: E402


def message(*pairs):
    return frame(body(*pairs))


def show(pairs):
    values = dict(pairs)
    func = values.get(b'func', b'?').decode('latin-1')
    words = [func]
    for name, value in pairs:
        if name == b'func':
            continue
        text = value.decode('latin-1')
        if name in (b'sndbuf', b'rcvbuf') and text.isdigit():
            text = '<n>'
        words.append('%s=%s' % (name.decode('latin-1'), text))
    return ' '.join(words)


class Reader:
    """Frames from the connection; inflates once `compressed` is set."""

    def __init__(self, conn):
        self.conn = conn
        self.plain = b''
        self.raw = b''
        self.inflater = None
        self.closed = False

    def start_inflating(self):
        self.inflater = zlib.decompressobj(-15)
        data, self.plain = self.plain, b''
        self.feed(data)

    def feed(self, data):
        if self.inflater is None:
            self.plain += data
        else:
            self.raw += data
            self.plain += self.inflater.decompress(data)

    def frame(self):
        """(pairs) of the next frame; None at the end of the stream."""
        while True:
            if len(self.plain) >= 5:
                length = decode_header(self.plain)
                if length is None:
                    print('bad header')
                    return None
                if len(self.plain) >= 5 + length:
                    data = self.plain[5:5 + length]
                    self.plain = self.plain[5 + length:]
                    return decode_body(data)[0]
            if self.closed:
                if self.plain:
                    print('short frame')
                return None
            chunk = self.conn.recv(65536)
            if not chunk:
                self.closed = True
            self.feed(chunk)

    def print_frame(self):
        pairs = self.frame()
        if pairs is None:
            return None
        print(('z ' if self.inflater else '') + show(pairs), flush=True)
        return pairs

    def print_rest(self):
        while self.print_frame() is not None:
            pass
        if self.inflater is not None and self.raw.endswith(b'\x00\x00\xff\xff'):
            print('z sync end')


def ended_stream():
    """A compressed stream that is over: nothing but its final block."""
    return zlib.compressobj(6, zlib.DEFLATED, -15).flush(zlib.Z_FINISH)


def note(text):
    return message((b'text', text), (b'func', b'client-note'))


RELEASE = message((b'func', b'release'))
COMPRESS1 = message((b'func', b'compress1'))


def play(name, conn, reader):
    if name == 'listen':
        pass
    elif name == 'flush1':
        conn.sendall(message((b'himark', b'2000'), (b'fseq', b'1234'), (b'', b'positional'),
                             (b'data', b'not echoed'), (b'extra', b'e'), (b'rseq', b'99'),
                             (b'func', b'flush1')) + RELEASE)
    elif name == 'flush2_unsolicited':
        conn.sendall(message((b'fseq', b'99999999999999999999'), (b'rseq', b'-2147483648'),
                             (b'func', b'flush2')) + RELEASE)
    elif name == 'unknown':
        conn.sendall(message((b'func', b'no-such-function')) + RELEASE)
    elif name == 'eof':
        conn.sendall(note(b'one'))
        conn.shutdown(socket.SHUT_WR)
    elif name == 'three_then_bad_header':
        conn.sendall(note(b'1') + note(b'2') + note(b'3') + b'\x00\x01\x00\x00\x00')
    elif name == 'compress':
        conn.sendall(COMPRESS1)
        compressor = zlib.compressobj(6, zlib.DEFLATED, -15)

        def send(data):
            conn.sendall(compressor.compress(data) + compressor.flush(zlib.Z_SYNC_FLUSH))

        send(note(b'zipped') + RELEASE)
        # Their answer comes plain, then everything else compressed.
        while True:
            pairs = reader.print_frame()
            if pairs is None:
                return
            if dict(pairs).get(b'func') == b'compress2':
                break
        reader.start_inflating()
        reader.print_frame()  # only decodable once they flushed
        send(RELEASE)
    elif name == 'corrupt_stream':
        conn.sendall(COMPRESS1 + b'\xff' * 64)
    elif name == 'ended_stream':
        conn.sendall(COMPRESS1 + ended_stream() + note(b'after the end'))
    else:
        raise SystemExit('unknown scenario ' + name)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        print('port', listener.getsockname()[1], flush=True)
        conn, _ = listener.accept()
        with conn:
            reader = Reader(conn)
            try:
                play(argv[1], conn, reader)
                reader.print_rest()
            except (ConnectionError, zlib.error) as error:
                print('error', type(error).__name__)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""An independent speaker of the RPC wire format, for tests.

Written from the format's tables alone and sharing no code with the library:

  frame     check byte (XOR of the four length bytes), body length L (4 bytes,
            least significant first), then the L body bytes
  variable  name, 0, value length V (4 bytes, least significant first),
            V value bytes, 0; an empty name is a positional argument

Commands (hex is lower-case, without separators):

  fixtures             one line per named fixture: "<name> <hex of the frame>"
  decode               reads the hex of frames on stdin; prints per frame
                       "header ok L" or "header bad" (and stops), then one line
                       "<name hex> <value hex>" per variable ("-" for an empty
                       name or value), "malformed" when the body is not well
                       formed, "short body" when the bytes end inside it
  recv PORT            connects to 127.0.0.1:PORT, reads until the other end
                       closes, and prints what decode prints for those bytes
  send PORT HEX        connects to 127.0.0.1:PORT, sends the bytes and closes
  announce PORT L N    connects, sends a valid header announcing L body bytes,
                       then N bytes of a body, and closes
"""

import socket
import struct
import sys

LIMIT = 2**29 - 2  # the longest body a partner may announce


def header(length):
    size = struct.pack('<I', length & 0xffffffff)
    return bytes([size[0] ^ size[1] ^ size[2] ^ size[3]]) + size


def variable(name, value):
    return name + b'\0' + struct.pack('<I', len(value)) + value + b'\0'


def body(*pairs):
    return b''.join(variable(n, v) for n, v in pairs)


def frame(data):
    return header(len(data)) + data


def flip(data, index, bit):
    out = bytearray(data)
    out[index] ^= bit
    return bytes(out)


def fixtures():
    """Named frames for the table tests; malformed bodies follow a good
    first variable, so that their header is accepted and the variables
    before the fault can be checked."""
    good = variable(b'func', b'f')
    rows = {
        'flush2': frame(body((b'func', b'flush2'))),
        'body_11': frame(body((b'func', b'x'))),
        'body_10': frame(body((b'func', b''))),
        'check_bit': flip(frame(body((b'func', b'x'))), 0, 0x01),
        'check_bit_high': flip(frame(body((b'func', b'x'))), 0, 0x80),
        'length_max': header(LIMIT),
        'length_over_max': header(LIMIT + 1),
        'length_top_bit': header(0x80000000 | 11),
        'nul_in_value': frame(body((b'func', b'f'), (b'v', b'a\0b'), (b'w', b'\0'))),
        'duplicate_names': frame(body((b'func', b'first'), (b'x', b'1'), (b'x', b'2'),
                                      (b'func', b'second'))),
        'positional': frame(body((b'func', b'f'), (b'', b'p1'), (b'x', b'y'), (b'', b''),
                                 (b'', b'p3'))),
        'value_end_not_nul': frame(good + variable(b'x', b'1')
                                   + b'y\0' + struct.pack('<I', 1) + b'zZ'),
        'name_without_nul': frame(good + b'abc'),
        'nul_last_byte': frame(good + b'ab\0'),
        'nul_last_2': frame(good + b'ab\0\x01'),
        'nul_last_3': frame(good + b'ab\0\x01\0'),
        'nul_last_4': frame(good + b'ab\0\x01\0\0'),
        'no_value_end': frame(good + b'ab\0' + struct.pack('<I', 0)),
        'length_top_bit_value': frame(good + b'y\0' + struct.pack('<I', 0x80000001) + b'zz\0'),
        'value_past_end': frame(good + b'y\0' + struct.pack('<I', 3) + b'zz\0'),
        'value_fits': frame(good + b'y\0' + struct.pack('<I', 2) + b'zz\0'),
        'value_length_max': frame(good + b'y\0' + struct.pack('<I', 0xffffffff) + b'\0'),
    }
    for name, data in rows.items():
        print(name, data.hex())


def decode_header(data):
    if len(data) < 5:
        return None
    check, length = data[0], struct.unpack('<I', data[1:5])[0]
    size = data[1:5]
    if check != size[0] ^ size[1] ^ size[2] ^ size[3] or length < 11 or length > LIMIT:
        return None
    return length


def decode_body(data):
    """The variables in order, and whether the body was well formed."""
    out, at = [], 0
    while at < len(data):
        nul = data.find(b'\0', at)
        if nul < 0 or nul + 6 > len(data):
            return out, False
        length = struct.unpack('<I', data[nul + 1:nul + 5])[0]
        start = nul + 5
        end = start + length
        if length >= 2**31 or end + 1 > len(data) or data[end] != 0:
            return out, False
        out.append((data[at:nul], data[start:end]))
        at = end + 1
    return out, True


def decode(data):
    while data:
        length = decode_header(data)
        if length is None:
            print('header bad')
            return
        print('header ok', length)
        if len(data) < 5 + length:
            print('short body')
            return
        pairs, ok = decode_body(data[5:5 + length])
        for name, value in pairs:
            print(name.hex() or '-', value.hex() or '-')
        if not ok:
            print('malformed')
        data = data[5 + length:]


def receive(port):
    chunks = []
    with socket.create_connection(('127.0.0.1', port)) as s:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    decode(b''.join(chunks))


def send(port, data):
    with socket.create_connection(('127.0.0.1', port)) as s:
        s.sendall(data)


def main(argv):
    command = argv[1] if len(argv) > 1 else ''
    if command == 'fixtures':
        fixtures()
    elif command == 'decode':
        decode(bytes.fromhex(sys.stdin.read().strip()))
    elif command == 'recv' and len(argv) == 3:
        receive(int(argv[2]))
    elif command == 'send' and len(argv) == 4:
        send(int(argv[2]), bytes.fromhex(argv[3]))
    elif command == 'announce' and len(argv) == 5:
        length, count = int(argv[3]), int(argv[4])
        send(int(argv[2]), header(length) + (variable(b'func', b'f') + b'x' * count)[:count])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

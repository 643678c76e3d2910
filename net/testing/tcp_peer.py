#!/usr/bin/env python3
"""A TCP peer for the transport's tests, independent of the library.

    tcp_peer.py listen MODE [HOST]
        Listens on HOST (default 127.0.0.1) port 0, prints "port N" and
        accepts one client, then:
          silent   reads and discards until the client closes
          reset    closes at once with a reset (SO_LINGER 0)
          close    closes at once, normally
          echo     sends back what comes until the client closes
    tcp_peer.py connect PORT HEX [HOST]
        Connects, sends the bytes written in HEX and waits until the other
        side closes (or resets the connection).

Exits 0 when it did what it was asked, 2 on a usage error.
"""
import socket
import struct
import sys


def serve(mode, host):
    family = socket.AF_INET6 if ':' in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as listener:
        listener.bind((host, 0))
        listener.listen(1)
        print('port', listener.getsockname()[1], flush=True)
        client, _ = listener.accept()
        with client:
            if mode == 'reset':
                client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            elif mode in ('silent', 'echo'):
                while True:
                    data = client.recv(65536)
                    if not data:
                        break
                    if mode == 'echo':
                        client.sendall(data)
            elif mode != 'close':
                return 2
    return 0


def send(port, hex_bytes, host):
    with socket.create_connection((host, port)) as peer:
        peer.sendall(bytes.fromhex(hex_bytes))
        try:
            while peer.recv(65536):
                pass
        except ConnectionResetError:
            pass  # closed with our bytes unread: an end as good as any
    return 0


def main(args):
    if len(args) >= 2 and args[0] == 'listen':
        return serve(args[1], args[2] if len(args) > 2 else '127.0.0.1')
    if len(args) >= 3 and args[0] == 'connect':
        return send(int(args[1]), args[2], args[3] if len(args) > 3 else '127.0.0.1')
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

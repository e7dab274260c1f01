"""A real FTP server for round-trip tests: pyftpdlib on 127.0.0.1, one user with full rights.

usage: ftp_server.py USER PASSWORD ROOT [IDLE_SECONDS [UPLOAD_BYTES_PER_SECOND]]
                     [--tls CERTFILE KEYFILE [--tls-required]]

Binds a free port, writes it as one line on standard output once it accepts connections, then
serves until it is killed. Logs nothing. With IDLE_SECONDS (0: the default) a control connection
that sends no command for that long gets "421 Control connection timed out." and is closed. With
UPLOAD_BYTES_PER_SECOND every upload is read no faster than that, so that it lasts a while. With
--tls it offers AUTH TLS with that certificate; with --tls-required as well it refuses to log in,
list or transfer without TLS on the command and data connections.
"""

import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("root")
    parser.add_argument("idle_seconds", nargs="?", type=int, default=0)
    parser.add_argument("upload_bytes_per_second", nargs="?", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERTFILE", "KEYFILE"))
    parser.add_argument("--tls-required", action="store_true")
    args = parser.parse_args()
    if args.tls and args.upload_bytes_per_second:
        parser.error("a throttled upload runs without TLS")
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
    logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL + 1)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = TLS_FTPHandler if args.tls else FTPHandler
    handler.authorizer = authorizer
    # A wrong password is answered at once instead of after the default three seconds.
    handler.auth_failed_timeout = 0
    handler.banner = "pyftpdlib ready."
    if args.idle_seconds > 0:
        handler.timeout = args.idle_seconds
    if args.upload_bytes_per_second > 0:
        throttled = ThrottledDTPHandler
        throttled.read_limit = args.upload_bytes_per_second
        handler.dtp_handler = throttled
    if args.tls:
        handler.certfile, handler.keyfile = args.tls
        handler.tls_control_required = args.tls_required
        handler.tls_data_required = args.tls_required

    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()

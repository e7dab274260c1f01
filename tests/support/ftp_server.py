"""A real FTP server for round-trip tests: pyftpdlib on 127.0.0.1, one user with full rights.

usage: ftp_server.py USER PASSWORD ROOT [IDLE_SECONDS [UPLOAD_BYTES_PER_SECOND]]

Binds a free port, writes it as one line on standard output once it accepts connections, then
serves until it is killed. Logs nothing. With IDLE_SECONDS (0: the default) a control connection
that sends no command for that long gets "421 Control connection timed out." and is closed. With
UPLOAD_BYTES_PER_SECOND every upload is read no faster than that, so that it lasts a while.
"""

import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    user, password, root = sys.argv[1:4]
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
    logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL + 1)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    # A wrong password is answered at once instead of after the default three seconds.
    handler.auth_failed_timeout = 0
    handler.banner = "pyftpdlib ready."
    if len(sys.argv) > 4 and int(sys.argv[4]) > 0:
        handler.timeout = int(sys.argv[4])
    if len(sys.argv) > 5:
        throttled = ThrottledDTPHandler
        throttled.read_limit = int(sys.argv[5])
        handler.dtp_handler = throttled

    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()

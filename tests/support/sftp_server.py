#!/usr/bin/python3
"""A scripted SSH/SFTP server for tests, on paramiko: what OpenSSH's sshd will not do on request.

It logs in with a password, or with keyboard-interactive answering one password prompt; offers
plain SFTP version 3 without posix-rename (a rename onto an existing file is refused, as version 3
has it); and plays one fault once the uploads of a connection passed a byte count: a write refused
as by a full disk, a server that stops answering, or a connection cut (the last two downloads too). It serves one folder, prints
"listening PORT" on standard error once it accepts connections, and writes every request it served
to a log file, one line each ("auth password", "open NAME", "rename FROM TO", ...). The fault
"no-size" is no fault at all: every STAT answer leaves the size out, as version 3 allows.

    sftp_server.py ROOT HOST_KEY USER PASSWORD LOG [--interactive] [--fault disk-full|stall|cut|no-size BYTES]
"""

import argparse
import os
import socket
import stat
import sys
import threading
import time

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_FAILURE, SFTP_OK, SFTP_PERMISSION_DENIED

ARGS = None
LOG_LOCK = threading.Lock()


def record(line):
    with LOG_LOCK, open(ARGS.log, "a") as out:
        out.write(line + "\n")


def errno_status(error):
    return SFTPServer.convert_errno(error.errno)


class Login(paramiko.ServerInterface):
    def __init__(self):
        self.transport = None

    def get_allowed_auths(self, username):
        return "keyboard-interactive" if ARGS.interactive else "password"

    def check_auth_password(self, username, password):
        record("auth password")
        if not ARGS.interactive and username == ARGS.user and password == ARGS.password:
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED

    def check_auth_interactive(self, username, submethods):
        record("auth keyboard-interactive")
        if not ARGS.interactive or username != ARGS.user:
            return paramiko.AUTH_FAILED
        return paramiko.InteractiveQuery("", "", ("Password: ", False))

    def check_auth_interactive_response(self, responses):
        ok = len(responses) == 1 and responses[0] == ARGS.password
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


class File(SFTPHandle):
    """A file opened for reading; a cut or a stall plays once the connection's downloads pass its byte count."""

    def __init__(self, folder, flags):
        super().__init__(flags)
        self.folder = folder

    def read(self, offset, length):
        session = self.folder.session
        passed = session["read"] + length > ARGS.fault_bytes
        if ARGS.fault == "cut" and passed:
            record("fault cut")
            session["login"].transport.close()
            return SFTP_FAILURE
        if ARGS.fault == "stall" and passed:
            record("fault stall")
            time.sleep(120)
        session["read"] += length
        return super().read(offset, length)

    def stat(self):
        opened = getattr(self, "readfile", None) or getattr(self, "writefile", None)
        try:
            return SFTPAttributes.from_stat(os.fstat(opened.fileno()))
        except OSError as error:
            return errno_status(error)


class Upload(File):
    """A file opened for writing; the fault plays once the connection's uploads pass its byte count."""

    def write(self, offset, data):
        session = self.folder.session
        if ARGS.fault and (session["full"] or session["written"] + len(data) > ARGS.fault_bytes):
            session["full"] = True  # a full disk stays full for the writes that follow
            record(f"fault {ARGS.fault}")
            if ARGS.fault == "disk-full":
                return SFTP_FAILURE
            if ARGS.fault == "stall":
                time.sleep(120)
            if ARGS.fault == "cut":
                session["login"].transport.close()
                return SFTP_FAILURE
        session["written"] += len(data)
        return super().write(offset, data)


class Folder(SFTPServerInterface):
    def __init__(self, server, *args, **kwargs):
        super().__init__(server, *args, **kwargs)
        self.session = {"login": server, "written": 0, "read": 0, "full": False}

    def local(self, path):
        return os.path.join(ARGS.root, os.path.normpath("/" + path).lstrip("/"))

    def canonicalize(self, path):
        return "/" + os.path.normpath("/" + path).lstrip("/")

    def list_folder(self, path):
        record(f"opendir {path}")
        try:
            names = os.listdir(self.local(path))
        except OSError as error:
            return errno_status(error)
        entries = []
        for name in names:
            attributes = SFTPAttributes.from_stat(os.lstat(os.path.join(self.local(path), name)))
            attributes.filename = name
            entries.append(attributes)
        return entries

    def stat(self, path):
        try:
            attributes = SFTPAttributes.from_stat(os.stat(self.local(path)))
        except OSError as error:
            return errno_status(error)
        if ARGS.fault == "no-size":
            attributes.st_size = None  # legal in version 3: the size is left out
        return attributes

    lstat = stat

    def open(self, path, flags, attr):
        record(f"open {path}")
        mode = flags & (os.O_RDONLY | os.O_WRONLY | os.O_RDWR)
        try:
            fd = os.open(self.local(path), flags | getattr(os, "O_BINARY", 0), 0o644)
        except OSError as error:
            return errno_status(error)
        handle = Upload(self, flags) if mode != os.O_RDONLY else File(self, flags)
        handle.filename = self.local(path)
        opened = os.fdopen(fd, "rb" if mode == os.O_RDONLY else "r+b")
        if mode == os.O_RDONLY:
            handle.readfile = opened
        else:
            handle.writefile = opened
            if mode == os.O_RDWR:
                handle.readfile = opened
        return handle

    def remove(self, path):
        record(f"remove {path}")
        try:
            os.remove(self.local(path))
        except OSError as error:
            return errno_status(error)
        return SFTP_OK

    def rename(self, oldpath, newpath):
        record(f"rename {oldpath} {newpath}")
        if os.path.exists(self.local(newpath)):
            return SFTP_FAILURE  # version 3 never renames onto an existing file
        try:
            os.rename(self.local(oldpath), self.local(newpath))
        except OSError as error:
            return errno_status(error)
        return SFTP_OK

    def posix_rename(self, oldpath, newpath):
        record(f"posix-rename {oldpath} {newpath}")  # never offered: a client must not send it
        return SFTP_PERMISSION_DENIED

    def mkdir(self, path, attr):
        record(f"mkdir {path}")
        try:
            os.mkdir(self.local(path))
        except OSError as error:
            return errno_status(error)
        return SFTP_OK

    def rmdir(self, path):
        record(f"rmdir {path}")
        try:
            os.rmdir(self.local(path))
        except OSError as error:
            return errno_status(error)
        return SFTP_OK


def serve(connection, host_key):
    login = Login()
    transport = paramiko.Transport(connection)
    login.transport = transport
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", SFTPServer, Folder)
    try:
        transport.start_server(server=login)
        channel = transport.accept(60)
        while channel is not None and transport.is_active():
            time.sleep(0.1)
    except Exception as error:  # a client that goes away mid-handshake ends only its own session
        record(f"session ended: {type(error).__name__}")
    finally:
        transport.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("root", "host_key", "user", "password", "log"):
        parser.add_argument(name)
    parser.add_argument("--interactive", action="store_true")
    parser.add_argument("--fault", nargs=2, metavar=("KIND", "BYTES"))
    ARGS = parser.parse_args()
    ARGS.fault, ARGS.fault_bytes = (ARGS.fault[0], int(ARGS.fault[1])) if ARGS.fault else (None, 0)
    host_key = paramiko.Ed25519Key.from_private_key_file(ARGS.host_key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(f"listening {listener.getsockname()[1]}", file=sys.stderr, flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, host_key), daemon=True).start()


if __name__ == "__main__":
    main()

"""The SFTP rows of bench/driver.py: Remessor's SFTP client against OpenSSH's sftp and curl.

A private OpenSSH server of the run's own (sshd as the user running the bench, on a free loopback
port, with its own host key, key login and internal-sftp serving a folder of the workspace), and a
proxy of bench/ that holds every byte 25 ms each way for the rows of a distant server. Every tool
logs in with the same Ed25519 key and trusts the server's host key and nothing else: remessor-ftp
and sftp through a known_hosts file, curl through the key's SHA-256. Each keeps its own cipher
choice: Remessor AES-GCM on a processor with AES instructions, OpenSSH its default
(chacha20-poly1305), curl (libssh2) aes128-ctr.
"""

import base64
import filecmp
import hashlib
import os
import socket
import subprocess
import sys
import time

MIB = 1024 * 1024
DELAY_MS = 25
BENCH = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, what):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if process.poll() is not None:
            sys.exit(f"bench: {what} ended at once")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"bench: {what} did not answer")


class SshServer:
    """sshd of our own, as the user running the bench, and the delaying proxy in front of it."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "ssh")
        self.root = os.path.join(folder, "sftp-root")
        os.makedirs(self.folder, mode=0o700)
        os.makedirs(self.root)
        self.port = free_port()
        self.proxy_port = free_port()
        self.user = subprocess.run(["id", "-un"], capture_output=True, text=True, check=True).stdout.strip()
        self.processes = []

    def keygen(self, name):
        path = os.path.join(self.folder, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True)
        return path

    def start(self):
        host_key, self.key = self.keygen("host_key"), self.keygen("client_key")
        with open(host_key + ".pub") as public:
            host_public = " ".join(public.read().split()[:2])
        self.host_sha256 = base64.b64encode(hashlib.sha256(base64.b64decode(host_public.split()[1])).digest()).decode()
        self.known_hosts = os.path.join(self.folder, "known_hosts")
        with open(self.known_hosts, "w") as out:
            for port in (self.port, self.proxy_port):
                out.write(f"[127.0.0.1]:{port} {host_public}\n")
        authorized = os.path.join(self.folder, "authorized_keys")
        with open(self.key + ".pub") as public, open(authorized, "w") as out:
            out.write(public.read())
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as out:
            out.write(f"ListenAddress 127.0.0.1:{self.port}\nHostKey {host_key}\nAuthorizedKeysFile {authorized}\n"
                      "PidFile none\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                      "StrictModes no\nPermitRootLogin yes\nMaxStartups 100\n"
                      f"Subsystem sftp internal-sftp -d {self.root}\n")
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation as root
        self.processes.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", config,
                                                "-E", os.path.join(self.folder, "sshd.log")]))
        wait_for_port(self.port, self.processes[-1], "sshd")
        self.processes.append(subprocess.Popen([sys.executable, os.path.join(BENCH, "delay_proxy.py"),
                                                str(self.proxy_port), str(self.port), str(DELAY_MS)],
                                               stdout=subprocess.DEVNULL))
        wait_for_port(self.proxy_port, self.processes[-1], "the delaying proxy")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def path(self, name):
        return os.path.join(self.root, name)


class SftpRows:
    def __init__(self, bench, ssh, write_random):
        self.bench = bench
        self.ssh = ssh
        self.write_random = write_random

    def remessor(self, port):
        return [self.bench.bin("remessor-ftp"), "--sftp", "-u", self.ssh.user, "-i", self.ssh.key,
                "--known-hosts", self.ssh.known_hosts, "-P", str(port), "127.0.0.1"]

    def openssh(self, port, commands):
        batch = os.path.join(self.bench.folder, f"sftp-batch-{abs(hash(commands))}")
        with open(batch, "w") as out:
            out.write(commands)
        return ["sftp", "-q", "-b", batch, "-i", self.ssh.key, "-o", f"UserKnownHostsFile={self.ssh.known_hosts}",
                "-o", "StrictHostKeyChecking=yes", "-o", "BatchMode=yes", "-P", str(port), f"{self.ssh.user}@127.0.0.1"]

    def curl(self):
        return ["curl", "-q", "-sS", "--key", self.ssh.key, "--pubkey", self.ssh.key + ".pub",
                "--hostpubsha256", self.ssh.host_sha256, "-u", f"{self.ssh.user}:"]

    def url(self, port, name):
        return f"sftp://127.0.0.1:{port}{self.ssh.path(name)}"

    def big_file(self, size, label, delayed):
        port = self.ssh.proxy_port if delayed else self.ssh.port
        title = f"{label} SFTP" + (f" {DELAY_MS} ms" if delayed else "")
        key = title.replace(" ", "").lower()
        source = os.path.join(self.bench.folder, f"source-{key}.bin")
        download = os.path.join(self.bench.folder, "download.bin")
        self.write_random(source, size)
        peer = self.ssh.path(f"{key}-peer.bin")

        def fresh_remote(name):
            return lambda: os.path.exists(self.ssh.path(name)) and os.remove(self.ssh.path(name))

        def fresh_download():
            if os.path.exists(download):
                os.remove(download)

        def check(path, what):
            def compare(tool):
                if not filecmp.cmp(source, path(tool), shallow=False):
                    sys.exit(f"bench: {tool}'s {what} of {title} arrived changed")
            return compare

        uploads = [
            ("remessor-ftp", fresh_remote(f"{key}-remessor-ftp.bin"),
             self.remessor(port) + ["put", source, self.ssh.path(f"{key}-remessor-ftp.bin")]),
            ("sftp", fresh_remote(f"{key}-sftp.bin"),
             self.openssh(port, f"put {source} {self.ssh.path(f'{key}-sftp.bin')}\n")),
        ]
        # curl's SFTP upload waits for each write's answer: 25 ms away it takes minutes a run.
        if not delayed:
            uploads.append(("curl", fresh_remote(f"{key}-curl.bin"),
                            self.curl() + ["-T", source, self.url(port, f"{key}-curl.bin")]))
        up = self.bench.compare(f"{title} upload", uploads, self.bench.folder,
                                check(lambda tool: self.ssh.path(f"{key}-{tool}.bin"), "upload"))
        os.rename(self.ssh.path(f"{key}-sftp.bin"), peer)
        for tool in ("remessor-ftp", "curl"):
            fresh_remote(f"{key}-{tool}.bin")()
        downloads = [
            ("remessor-ftp", fresh_download, self.remessor(port) + ["get", peer, download]),
            ("sftp", fresh_download, self.openssh(port, f"get {peer} {download}\n")),
            ("curl", fresh_download, self.curl() + ["-o", download, self.url(port, os.path.basename(peer))]),
        ]
        down = self.bench.compare(f"{title} download", downloads, self.bench.folder,
                                  check(lambda tool: download, "download"))
        fresh_download()
        for name in os.listdir(self.ssh.root):
            if name.startswith(key):
                os.remove(self.ssh.path(name))
        os.remove(source)
        return up, down

    def small_files(self, count, size):
        local = os.path.join(self.bench.folder, "sftp-small")
        os.makedirs(local, exist_ok=True)
        os.makedirs(self.ssh.path("small"), exist_ok=True)
        names = [f"nota{i:03d}-nfe.xml" for i in range(1, count + 1)]
        for name in names:
            self.write_random(os.path.join(local, name), size)
        folder = self.ssh.path("small")
        puts = [word for name in names for word in ("put", name, name)]
        nothing = lambda: None

        def check(tool):
            for name in names:
                if not filecmp.cmp(os.path.join(local, name), os.path.join(folder, name), shallow=False):
                    sys.exit(f"bench: {tool} left {name} changed on the SFTP server")

        port = self.ssh.port
        return self.bench.compare(f"{count} x 8 KiB SFTP upload", [
            ("remessor-ftp", nothing, self.remessor(port) + ["cd", folder] + puts),
            ("sftp", nothing, self.openssh(port, f"cd {folder}\n" + "".join(f"put {n} {n}\n" for n in names))),
            ("curl", nothing, self.curl() + ["-T", "{" + ",".join(names) + "}", self.url(port, "small/")]),
        ], local, check)


def targets(results, small_files, ratio):
    """(target, measured, met) for the SFTP rows."""
    rows = []
    for label in ("1 GiB SFTP upload", "1 GiB SFTP download"):
        m = results[label]
        peers = [tool for tool in m if tool != "remessor-ftp"]
        fastest = min(m[tool][0] for tool in peers)
        leanest = min(m[tool][1] for tool in peers)
        w, c = ratio(m["remessor-ftp"][0], fastest), ratio(m["remessor-ftp"][1], leanest)
        rows.append((f"{label}: wall <= 1.0 x the faster peer, CPU <= the lower peer", f"{w:.2f} x, CPU {c:.2f} x",
                     w <= 1.0 and c <= 1.0))
    for label in (f"100 MiB SFTP {DELAY_MS} ms upload", f"100 MiB SFTP {DELAY_MS} ms download"):
        m = results[label]
        w = ratio(m["remessor-ftp"][0], m["sftp"][0])
        rows.append((f"{label}: wall <= 1.1 x sftp", f"{w:.2f} x", w <= 1.1))
    small = results[f"{small_files} x 8 KiB SFTP upload"]
    rate = {tool: small_files / m[0] for tool, m in small.items()}
    best = max(rate[tool] for tool in rate if tool != "remessor-ftp")
    rows.append((f"{small_files} small files over SFTP: files/s >= the faster peer",
                 f"{rate['remessor-ftp']:.0f} against {best:.0f} files/s", rate["remessor-ftp"] >= best))
    top = max(m["remessor-ftp"][2] for m in results.values())
    rows.append(("SFTP peak memory <= 16 MiB", f"at most {top:.1f} MiB", top <= 16))
    return rows

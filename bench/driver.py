#!/usr/bin/python3
"""Runs Remessor's benchmarks; bench/run installs and builds first, then starts this.

Everything happens in one temporary folder (on /dev/shm when it has room, so that the disk does
not decide the times) against a vsftpd of our own on a free loopback port, with anonymous upload
into that folder. The server also offers FTP over TLS (AUTH TLS) with a certificate made for the
run; plain clients stay plain, the FTPS rows force TLS on the command and data connections. Each
comparison runs every tool once to warm up, then seven counted times, alternating the tools run by
run; a run is one whole process measured with /usr/bin/time.

The SFTP rows (bench/sftp_rows.py) run against a private OpenSSH server of the run's own instead,
directly and through a proxy that holds every byte 25 ms each way.

The window's rows with a hundred thousand files use a small ext2 image mounted inside the server's
folder: its 128-byte inodes keep no birth time, so the files' dates can be set back and a base date
picks 100 of them. The same folder is the window's local folder and, through the server, its remote
list.
"""

import argparse
import datetime
import filecmp
import os
import pwd
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import sftp_rows

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024
SMALL_FILES = 500
SMALL_SIZE = 8 * 1024
MANY_FILES = 100000
RECENT_FILES = 100  # the files of the many that a base date of today picks
GROUPS = ("plain", "ftps", "small", "many", "sftp")
FTP_GROUPS = GROUPS[:4]

# vsftpd runs as root (it chroots the anonymous session) and the uploads belong to its "ftp" user.
AS_ROOT = [] if os.geteuid() == 0 else ["sudo"]


def log(text):
    print(text, file=sys.stderr, flush=True)


def as_root(*command):
    subprocess.run(AS_ROOT + list(command), check=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def lowest_ephemeral_port():
    with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
        return int(ports.read().split()[0])


def time_wait_count():
    """Closed TCP connections still held by the system (state 06 in /proc/net/tcp)."""
    with open("/proc/net/tcp") as table:
        return sum(1 for line in table if line.split()[3:4] == ["06"])


def settle(limit=5000, longest=70):
    # Every upload leaves its data connection's local port held for 60 s, and a socket bound
    # before it connects (as Remessor's are) cannot take such a port: after a burst of thousands
    # of transfers a later one could find none free. Each batch starts with few of them held.
    deadline = time.monotonic() + longest
    if time_wait_count() > limit:
        log(f"bench: waiting for {time_wait_count()} closed connections to expire")
    while time_wait_count() > limit and time.monotonic() < deadline:
        time.sleep(1)


def workspace_parent(needed):
    shm = "/dev/shm"
    if os.path.isdir(shm) and shutil.disk_usage(shm).free > needed:
        return shm
    return None  # the system's temporary folder


def write_random(path, size):
    with open(path, "wb") as out:
        for _ in range(size // MIB):
            out.write(os.urandom(MIB))
        out.write(os.urandom(size % MIB))


class Server:
    """A vsftpd of our own: anonymous login, uploads allowed into /up, loopback only."""

    def __init__(self, folder):
        self.folder = folder
        self.root = os.path.join(folder, "root")  # the session's chroot: must not be writable
        self.up = os.path.join(self.root, "up")
        self.port = free_port()
        # Passive ports below the system's ephemeral range: a client's closed connections there
        # cannot make the server's passive listen fail.
        low = lowest_ephemeral_port()
        self.pasv_ports = (max(1024, low - 20000), low - 1) if low > 2048 else (0, 0)
        self.process = None

    def make_certificate(self):
        """A self-signed certificate for this run only; the clients trust it as their CA file."""
        self.certificate = os.path.join(self.folder, "server.pem")
        self.key = os.path.join(self.folder, "server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-days", "2", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                        "-keyout", self.key, "-out", self.certificate],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(self.certificate, 0o644)

    def start(self):
        self.make_certificate()
        try:
            pwd.getpwnam("ftp")
        except KeyError:
            sys.exit("bench: the user \"ftp\" that Debian's vsftpd package makes is missing")
        empty = os.path.join(self.folder, "empty")
        for path in (empty, self.root, self.up):
            os.makedirs(path, exist_ok=True)
        os.chmod(self.root, 0o555)
        self.make_folder("")
        config = os.path.join(self.folder, "vsftpd.conf")
        with open(config, "w") as out:
            out.write(f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={self.port}
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={self.root}
ftp_username=ftp
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port={self.pasv_ports[0]}
pasv_max_port={self.pasv_ports[1]}
connect_from_port_20=NO
secure_chroot_dir={empty}
xferlog_enable=NO
dirmessage_enable=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
max_clients=0
max_per_ip=0
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file={self.certificate}
rsa_private_key_file={self.key}
""")
        server_log = open(os.path.join(self.folder, "vsftpd.log"), "w")
        self.process = subprocess.Popen(AS_ROOT + ["/usr/sbin/vsftpd", config], stdout=server_log, stderr=server_log)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                sys.exit(f"bench: vsftpd ended at once; see {server_log.name}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        sys.exit("bench: vsftpd did not answer")

    def stop(self):
        if self.process and self.process.poll() is None:
            if AS_ROOT:
                subprocess.run(AS_ROOT + ["kill", str(self.process.pid)], check=False)
            else:
                self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def make_folder(self, name):
        path = os.path.join(self.up, name)
        os.makedirs(path, exist_ok=True)
        as_root("chown", "ftp:ftp", path)

    def path(self, name):
        return os.path.join(self.up, name)

    def remove(self, name):
        if os.path.exists(self.path(name)):
            as_root("rm", "-f", self.path(name))


class Run:
    """One whole process, measured."""

    def __init__(self, wall, cpu, rss_kib, output):
        self.wall, self.cpu, self.rss_kib, self.output = wall, cpu, rss_kib, output


class Bench:
    def __init__(self, args, folder, server):
        self.args = args
        self.folder = folder
        self.server = server
        self.rows = []  # (comparison, tool, medians)
        home = os.path.join(folder, "home")
        os.makedirs(home, mode=0o700, exist_ok=True)
        # The peers keep rc files and histories under $HOME; here they find and leave nothing.
        self.env = dict(os.environ, HOME=home, TMPDIR=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                        XDG_CACHE_HOME=home, XDG_STATE_HOME=home, XDG_RUNTIME_DIR=home,
                        QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")

    def measure(self, command, cwd):
        times = os.path.join(self.folder, "time.out")
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", times] + command, cwd=cwd, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The driver's clock: /usr/bin/time's wall time has only 10 ms steps.
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"bench: {' '.join(command[:6])} ... failed ({done.returncode}):\n{done.stderr}")
        with open(times) as result:
            user, system, rss = result.read().split()[-3:]
        return Run(wall, float(user) + float(system), int(rss), done.stdout)

    def same_on_server(self, local, folder, names):
        """A check for compare: each of the names arrived in the server's folder as it is locally."""
        def check(tool):
            for name in names:
                if not filecmp.cmp(os.path.join(local, name), self.server.path(f"{folder}/{name}"), shallow=False):
                    sys.exit(f"bench: {tool} left {name} changed on the server")
        return check

    def compare(self, name, tools, cwd, check=None):
        """tools: (label, prepare, command[, wall from output]); the first is Remessor's."""
        runs = {tool[0]: [] for tool in tools}
        for round_number in range(self.args.runs + 1):
            for label, prepare, command, *from_output in tools:
                prepare()
                run = self.measure(command, cwd)
                if from_output:
                    run.wall = float(run.output.split()[-1])
                if round_number == 0:
                    if check:
                        check(label)
                else:
                    runs[label].append(run)
        medians = {}
        for label, measured in runs.items():
            walls, cpus = [r.wall for r in measured], [r.cpu for r in measured]
            medians[label] = (statistics.median(walls), statistics.median(cpus),
                              statistics.median(r.rss_kib for r in measured) / 1024)
            self.rows.append((name, label) + medians[label] + ((min(walls), max(walls)), (min(cpus), max(cpus))))
            log(f"  {name:<22} {label:<16} wall " + " ".join(f"{r.wall:.3f}" for r in measured))
        return medians

    # ---- The comparisons

    def big_file(self, size, label, tls=False):
        key = label.replace(" ", "").lower() + ("-tls" if tls else "")  # for file names
        source = os.path.join(self.folder, f"source-{key}.bin")
        download = os.path.join(self.folder, "download.bin")
        write_random(source, size)
        remessor, curl = self.remessor_ftp(tls), ["curl", "-q", "-sS"]
        if tls:
            curl += ["--ssl-reqd", "--cacert", self.server.certificate]
        url = f"ftp://127.0.0.1:{self.server.port}/up/"
        title = f"{label} FTPS" if tls else label

        def fresh_remote(name):
            return lambda: self.server.remove(name)

        def fresh_download():
            if os.path.exists(download):
                os.remove(download)

        def check_upload(tool):
            if not filecmp.cmp(source, self.server.path(f"{key}-{tool}.bin"), shallow=False):
                sys.exit(f"bench: {tool}'s upload of {title} arrived changed")

        def check_download(tool):
            if not filecmp.cmp(source, download, shallow=False):
                sys.exit(f"bench: {tool}'s download of {title} arrived changed")

        uploads = [
            ("remessor-ftp", fresh_remote(f"{key}-remessor-ftp.bin"),
             remessor + ["cd", "up", "put", source, f"{key}-remessor-ftp.bin"]),
            ("curl", fresh_remote(f"{key}-curl.bin"), curl + ["-T", source, f"{url}{key}-curl.bin"]),
        ]
        downloads = [
            ("remessor-ftp", fresh_download, remessor + ["cd", "up", "get", f"{key}-curl.bin", download]),
            ("curl", fresh_download, curl + ["-o", download, f"{url}{key}-curl.bin"]),
        ]
        if tls:
            uploads.append(("lftp", fresh_remote(f"{key}-lftp.bin"),
                            self.lftp_tls(f"cd up; put {source} -o {key}-lftp.bin")))
            downloads.append(("lftp", fresh_download, self.lftp_tls(f"cd up; get {key}-curl.bin -o {download}")))
        up = self.compare(f"{title} upload", uploads, self.folder, check_upload)
        down = self.compare(f"{title} download", downloads, self.folder, check_download)
        fresh_download()
        for tool in ("remessor-ftp", "curl", "lftp"):
            self.server.remove(f"{key}-{tool}.bin")
        os.remove(source)
        return up, down

    def lftp_tls(self, commands):
        """lftp with TLS forced on the command and data connections, trusting the run's certificate."""
        settings = ("set cmd:fail-exit yes; set net:max-retries 1; set ftp:ssl-force true; "
                    "set ftp:ssl-allow-anonymous true; set ftp:ssl-protect-data true; set ftp:ssl-protect-list true; "
                    f"set ssl:ca-file {self.server.certificate}; ")
        return ["lftp", "-p", str(self.server.port), "-e", settings + commands + "; quit", "127.0.0.1"]

    def small_files(self):
        local = os.path.join(self.folder, "small")
        os.makedirs(local, exist_ok=True)
        names = [f"nota{i:03d}-nfe.xml" for i in range(1, SMALL_FILES + 1)]
        for name in names:
            write_random(os.path.join(local, name), SMALL_SIZE)
        self.server.make_folder("small")
        url = f"ftp://127.0.0.1:{self.server.port}/up/small/"
        puts = [word for name in names for word in ("put", name, name)]
        nothing = lambda: None

        check = self.same_on_server(local, "small", names)
        settle()
        batch = self.compare(f"{SMALL_FILES} x 8 KiB upload", [
            ("remessor-ftp", nothing, self.remessor_ftp() + ["cd", "up/small"] + puts),
            ("curl", nothing, ["curl", "-q", "-sS", "-T", "{" + ",".join(names) + "}", url]),
            ("lftp", nothing, ["lftp", "-p", str(self.server.port), "-e",
                               "set cmd:fail-exit yes; cd up/small; mput *-nfe.xml; quit", "127.0.0.1"]),
        ], local, check)
        settle()
        window = self.compare(f"window batch {SMALL_FILES}", [
            ("window (click)", nothing, [self.bin("window_batch"), str(self.server.port), local, "/up/small/",
                                         str(SMALL_FILES)], True),
            ("remessor-ftp", nothing, self.remessor_ftp() + ["cd", "up/small"] + puts + ["ls"]),
        ], local, check)
        return batch, window

    def many_files(self):
        """The window with a folder of MANY_FILES matching files: its start, a base-date batch that
        picks RECENT_FILES of them, and the same folder as its remote list."""
        many = self.server.path("many")
        image = os.path.join(self.folder, "many.img")
        os.makedirs(many)
        subprocess.run(["truncate", "-s", "512M", image], check=True)
        subprocess.run(["mkfs.ext2", "-q", "-F", "-I", "128", "-N", str(MANY_FILES + 1000), image], check=True,
                       stderr=subprocess.DEVNULL)
        as_root("mount", "-o", "loop", image, many)
        try:
            as_root("rmdir", os.path.join(many, "lost+found"))  # only the files are to be listed
            as_root("chown", f"{os.getuid()}:{os.getgid()}", many)
            old = time.mktime((2020, 1, 1, 12, 0, 0, 0, 0, -1))
            step = MANY_FILES // RECENT_FILES
            recent = []
            for i in range(MANY_FILES):
                name = f"{i:06d}-nfe.xml"
                with open(os.path.join(many, name), "wb") as out:
                    out.write(os.urandom(SMALL_SIZE) if i % step == 0 else b"")
                if i % step == 0:
                    recent.append(name)
                else:
                    os.utime(os.path.join(many, name), (old, old))
            return self.many_files_rows(many, recent)
        finally:
            as_root("umount", many)

    def many_files_rows(self, many, recent):
        nothing = lambda: None
        start = self.compare(f"window start {MANY_FILES}", [
            ("window", nothing, [self.bin("window_start"), many, "*-nfe.xml"], True),
        ], self.folder)
        self.server.make_folder("batch")
        puts = [word for name in recent for word in ("put", name, name)]

        check = self.same_on_server(many, "batch", recent)
        settle()
        batch = self.compare(f"base-date batch {RECENT_FILES} of {MANY_FILES}", [
            ("window (click)", nothing, [self.bin("window_batch"), str(self.server.port), many, "/up/batch/",
                                         str(RECENT_FILES)], True),
            ("remessor-ftp", nothing, self.remessor_ftp() + ["cd", "up/batch"] + puts + ["ls"]),
        ], many, check)
        settle()
        listing = self.compare(f"remote list {MANY_FILES}", [
            ("window (click)", nothing, [self.bin("window_remote_list"), str(self.server.port), "/up/many/",
                                         str(MANY_FILES)], True),
            ("remessor-ftp", nothing, self.remessor_ftp() + ["cd", "up/many", "ls"]),
        ], self.folder)
        return start, batch, listing

    def bin(self, name):
        return os.path.join(self.args.bin, name)

    def remessor_ftp(self, tls=False):
        command = [self.bin("remessor-ftp"), "-P", str(self.server.port)]
        if tls:
            command += ["--tls", "require", "--ca-file", self.server.certificate]
        return command + ["127.0.0.1"]


def ratio(a, b):
    return a / b if b else float("nan")


def verdict(ok):
    return "met" if ok else "MISSED"


def span(low_high):
    return f"{low_high[0]:.3f}-{low_high[1]:.3f}"


def report(bench, results, load_before, load_after, started, targets_too=True, sftp_targets=False):
    out = []
    out.append(f"{datetime.date.today().isoformat()}, {os.cpu_count()} cores, load average "
               f"{load_before[0]:.2f} before and {load_after[0]:.2f} after, "
               f"{bench.args.runs} counted runs after one warm-up, {time.monotonic() - started:.0f} s in all")
    out.append("")
    out.append("| comparison | tool | wall s | min-max | CPU s | min-max | peak RSS MiB "
               "| Remessor / tool: wall | CPU | RSS |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    remessor = {}
    for name, label, wall, cpu, rss, walls, cpus in bench.rows:
        cells = [name, label, f"{wall:.3f}", span(walls), f"{cpu:.3f}", span(cpus), f"{rss:.1f}"]
        if name not in remessor:  # Remessor's row comes first in each comparison
            remessor[name] = (wall, cpu, rss)
            cells += ["", "", ""]
        else:
            w, c, r = remessor[name]
            cells += [f"{ratio(w, wall):.2f}", f"{ratio(c, cpu):.2f}", f"{ratio(r, rss):.2f}"]
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    targets = ftp_targets(results) if targets_too else []
    if sftp_targets:
        targets += sftp_rows.targets({k: v for k, v in results.items() if "SFTP" in k}, SMALL_FILES, ratio)
    if targets:
        out.append("| target | measured | |")
        out.append("|---|---|---|")
        for target, measured, ok in targets:
            out.append(f"| {target} | {measured} | {verdict(ok)} |")
    print("\n".join(out))


def ftp_targets(results):
    """(target, measured, met) for the FTP and window rows."""
    targets = []
    for label in ("1 GiB upload", "1 GiB download"):
        m = results[label]
        w, c = ratio(m["remessor-ftp"][0], m["curl"][0]), ratio(m["remessor-ftp"][1], m["curl"][1])
        targets.append((f"{label}: wall <= 1.0 x curl, CPU <= 0.5 x curl", f"{w:.2f} x, CPU {c:.2f} x",
                        w <= 1.0 and c <= 0.5))
    peaks = {label: results[label]["remessor-ftp"][2]
             for label in ("1 GiB upload", "1 GiB download", "100 MiB upload", "100 MiB download")}
    top = max(peaks.values())
    spread = max(peaks["1 GiB upload"] - peaks["100 MiB upload"], peaks["1 GiB download"] - peaks["100 MiB download"])
    targets.append(("peak memory <= 16 MiB, no growth from 100 MiB to 1 GiB",
                    f"at most {top:.1f} MiB, 1 GiB - 100 MiB = {spread:+.1f} MiB", top <= 16 and spread <= 1))
    for label in ("1 GiB FTPS upload", "1 GiB FTPS download"):
        m = results[label]
        fastest = min(m["curl"][0], m["lftp"][0])
        leanest = min(m["curl"][1], m["lftp"][1])
        w, c = ratio(m["remessor-ftp"][0], fastest), ratio(m["remessor-ftp"][1], leanest)
        targets.append((f"{label}: wall <= 1.0 x the faster peer, CPU <= the lower peer",
                        f"{w:.2f} x, CPU {c:.2f} x", w <= 1.0 and c <= 1.0))
    tls_peaks = {label: results[label]["remessor-ftp"][2]
                 for label in ("1 GiB FTPS upload", "1 GiB FTPS download", "100 MiB FTPS upload",
                               "100 MiB FTPS download")}
    tls_top = max(tls_peaks.values())
    tls_spread = max(tls_peaks["1 GiB FTPS upload"] - tls_peaks["100 MiB FTPS upload"],
                     tls_peaks["1 GiB FTPS download"] - tls_peaks["100 MiB FTPS download"])
    targets.append(("FTPS peak memory <= 16 MiB, no growth from 100 MiB to 1 GiB",
                    f"at most {tls_top:.1f} MiB, 1 GiB - 100 MiB = {tls_spread:+.1f} MiB",
                    tls_top <= 16 and tls_spread <= 1))
    small = results[f"{SMALL_FILES} x 8 KiB upload"]
    rate = {label: SMALL_FILES / m[0] for label, m in small.items()}
    best = max(rate["curl"], rate["lftp"])
    targets.append((f"{SMALL_FILES} small files: files/s >= the faster of curl and lftp",
                    f"{rate['remessor-ftp']:.0f} against {best:.0f} files/s", rate["remessor-ftp"] >= best))
    window = results[f"window batch {SMALL_FILES}"]
    w = ratio(window["window (click)"][0], window["remessor-ftp"][0])
    targets.append(("window batch: <= 1.2 x remessor-ftp", f"{w:.2f} x", w <= 1.2))
    start = results[f"window start {MANY_FILES}"]["window"]
    targets.append((f"window start, {MANY_FILES} files: ready <= 1.0 s, <= 60 MiB",
                    f"{start[0]:.2f} s, {start[2]:.1f} MiB", start[0] <= 1.0 and start[2] <= 60))
    batch = results[f"base-date batch {RECENT_FILES} of {MANY_FILES}"]
    w = ratio(batch["window (click)"][0], batch["remessor-ftp"][0])
    targets.append((f"base-date batch, {RECENT_FILES} of {MANY_FILES}: <= 1.2 x remessor-ftp", f"{w:.2f} x",
                    w <= 1.2))
    listing = results[f"remote list {MANY_FILES}"]
    extra = listing["window (click)"][0] - listing["remessor-ftp"][0]
    targets.append((f"remote list, {MANY_FILES} names: shown <= 1.0 s after remessor-ftp has listed them",
                    f"{extra:+.2f} s", extra <= 1.0))
    return targets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(REPO, "build", "bin"), help="where the built programs are")
    parser.add_argument("--runs", type=int, default=7, help="counted runs of each tool")
    parser.add_argument("--only", nargs="+", choices=GROUPS, default=list(GROUPS),
                        help="run only these groups of rows; the table of targets comes with all of them")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)  # the tools run in folders of their own

    started = time.monotonic()
    load_before = os.getloadavg()
    folder = tempfile.mkdtemp(prefix="remessor-bench.", dir=workspace_parent(6 * 1024 * MIB))
    os.chmod(folder, 0o755)  # the server's unprivileged session must reach its folder
    server = Server(folder)
    ssh = sftp_rows.SshServer(folder)
    try:
        if any(group in args.only for group in FTP_GROUPS):
            server.start()
            log(f"bench: vsftpd on 127.0.0.1:{server.port}, files in {folder}")
        bench = Bench(args, folder, server)
        results = {}
        for size, label in ((1024 * MIB, "1 GiB"), (100 * MIB, "100 MiB")):
            if "plain" in args.only:
                results[f"{label} upload"], results[f"{label} download"] = bench.big_file(size, label)
            if "ftps" in args.only:
                results[f"{label} FTPS upload"], results[f"{label} FTPS download"] = bench.big_file(size, label, True)
        if "small" in args.only:
            results[f"{SMALL_FILES} x 8 KiB upload"], results[f"window batch {SMALL_FILES}"] = bench.small_files()
        if "many" in args.only:
            (results[f"window start {MANY_FILES}"], results[f"base-date batch {RECENT_FILES} of {MANY_FILES}"],
             results[f"remote list {MANY_FILES}"]) = bench.many_files()
        if "sftp" in args.only:
            ssh.start()
            log(f"bench: sshd on 127.0.0.1:{ssh.port}, {sftp_rows.DELAY_MS} ms away on port {ssh.proxy_port}")
            rows = sftp_rows.SftpRows(bench, ssh, write_random)
            for size, label, delayed in ((1024 * MIB, "1 GiB", False), (100 * MIB, "100 MiB", True)):
                up, down = rows.big_file(size, label, delayed)
                title = f"{label} SFTP" + (f" {sftp_rows.DELAY_MS} ms" if delayed else "")
                results[f"{title} upload"], results[f"{title} download"] = up, down
            results[f"{SMALL_FILES} x 8 KiB SFTP upload"] = rows.small_files(SMALL_FILES, SMALL_SIZE)
    finally:
        ssh.stop()
        server.stop()
        if AS_ROOT:
            subprocess.run(AS_ROOT + ["rm", "-rf", folder], check=False)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    report(bench, results, load_before, os.getloadavg(), started, all(g in args.only for g in FTP_GROUPS),
           "sftp" in args.only)


if __name__ == "__main__":
    main()

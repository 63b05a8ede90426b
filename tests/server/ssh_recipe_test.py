#!/usr/bin/env python3
"""The README's SSH recipe for a BBS's account, run by Debian's OpenSSH.

usage: ssh_recipe_test.py <README.md>

Takes the README's own lines (the account and keys-file commands, the key
line, and the two sshd_config Match blocks: the key account and the
password account of DoorParty) and runs them with only the names changed:
the account name, the BBS's port, the keys folder (a scratch one under
/run) and the server's host name (localhost). A private sshd on a loopback
port gets the blocks after a base configuration like Debian's (PAM on);
two tiny loopback listeners stand in for the game server's ports of BBS
XA and of another BBS. For each form: the forward to XA's port reaches it;
a command, a pty, a remote listen (-R) and a forward to the other BBS's
port are refused; the account cannot rewrite its keys file, neither
through ssh nor as itself. The test accounts are removed afterwards.

Exit codes: 0 passed, 1 failed, 77 skipped (not root, or an OpenSSH tool
missing; under CI=true that is a failure).
"""
import os
import pwd
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
WAIT = 20


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def code_blocks(text):
    """The README's indented blocks: (indent, [lines without it])."""
    blocks, current, indent, prev = [], [], 0, ""
    for line in text.split("\n") + [""]:
        stripped = line.lstrip(" ")
        depth = len(line) - len(stripped)
        if stripped and depth >= 4 and (current or not prev.strip()):
            if not current:
                indent = depth
            current.append(line[indent:])
        elif current:
            blocks.append((indent, current))
            current = []
        prev = line
    return blocks


def recipe(readme):
    """The README's setup commands, key line and the two Match blocks."""
    with open(readme) as f:
        blocks = [lines for _indent, lines in code_blocks(f.read())]

    def one(what, test):
        found = [b for b in blocks if test(b)]
        if len(found) != 1:
            raise Failure("the README has %d %s blocks, wanted one" % (len(found), what))
        return found[0]
    setup = one("account set-up", lambda b: b[0].startswith("sudo useradd"))
    key = one("key line", lambda b: len(b) == 1 and " ssh-ed25519 AAAA... " in b[0])[0]
    keyed = one("key account Match", lambda b: b[0].startswith("Match User ") and
                any(line.split()[:2] == ["AuthorizedKeysFile", "/etc/ssh/korvash-bbs/%u"] for line in b))
    password = one("password account Match", lambda b: b[0].startswith("Match User ") and
                   any(line.split() == ["PasswordAuthentication", "yes"] for line in b))
    return setup, key, keyed, password


class StandIn:
    """A listener on a loopback port that greets every connection with its tag."""

    def __init__(self, tag):
        self.tag = tag
        self.accepted = 0
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stop.is_set():
            try:
                c, _ = self.sock.accept()
            except socket.timeout:
                continue
            self.accepted += 1
            try:
                c.sendall(b"BBS %s\r\n" % self.tag.encode())
            finally:
                c.close()

    def close(self):
        self.stop.set()
        self.thread.join(WAIT)
        self.sock.close()


def read_through(port):
    """What a connection to the local end of a forward gets (b"" when closed)."""
    end = time.monotonic() + WAIT
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            break
        except OSError:
            if time.monotonic() > end:
                raise Failure("nothing listens on the forward's local port %d" % port)
            time.sleep(0.1)
    s.settimeout(WAIT)
    got = b""
    try:
        while True:
            chunk = s.recv(100)
            if not chunk:
                break
            got += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    s.close()
    return got


class Sshd:
    def __init__(self, tmp, blocks):
        self.tmp = tmp
        self.port = free_port()
        host_key = os.path.join(tmp, "host_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key], check=True)
        self.config = os.path.join(tmp, "sshd_config")
        # Debian's own settings that matter here; the README's blocks go at
        # the end, as it says.
        base = ("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\nUsePAM yes\n"
                "KbdInteractiveAuthentication no\nPasswordAuthentication no\nPermitRootLogin no\n"
                "Subsystem sftp /usr/lib/openssh/sftp-server\nLogLevel VERBOSE\n" % (self.port, host_key, os.path.join(tmp, "sshd.pid")))
        with open(self.config, "w") as f:
            f.write(base + "\n".join("\n".join(b) + "\n" for b in blocks))
        r = subprocess.run([shutil.which("sshd"), "-t", "-f", self.config], capture_output=True, text=True,
                           timeout=WAIT)
        if r.returncode != 0:
            raise Failure("sshd -t refuses the README's lines: %s" % r.stderr)
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.log_path = os.path.join(tmp, "sshd.log")
        self.proc = subprocess.Popen([shutil.which("sshd"), "-D", "-e", "-f", self.config],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(self.log_path, "wb"))
        end = time.monotonic() + WAIT
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > end:
                    raise Failure("sshd did not listen: " + self.log())
                time.sleep(0.1)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def effective(self, user):
        """sshd -T for a connection of `user` from loopback: keyword -> value."""
        r = subprocess.run([shutil.which("sshd"), "-T", "-f", self.config, "-C",
                            "user=%s,host=localhost,addr=127.0.0.1" % user],
                           capture_output=True, text=True, timeout=WAIT)
        if r.returncode != 0:
            raise Failure("sshd -T for %s: %s" % (user, r.stderr))
        out = {}
        for line in r.stdout.splitlines():
            k, _, v = line.partition(" ")
            out.setdefault(k, v)
        return out

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=WAIT)


class Client:
    """Debian's ssh as the BBS runs it: by key, or by password (ssh's askpass)."""

    def __init__(self, sshd, user, host, key=None, password=None):
        self.user, self.host = user, host
        self.argv = ["ssh", "-F", "/dev/null", "-p", str(sshd.port), "-o", "StrictHostKeyChecking=no",
                     "-o", "UserKnownHostsFile=/dev/null", "-o", "ConnectTimeout=10", "-o", "LogLevel=ERROR"]
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("SSH_")}
        self.env.pop("DISPLAY", None)
        if key:
            self.argv += ["-i", key, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                          "-o", "PreferredAuthentications=publickey"]
        else:
            askpass = os.path.join(sshd.tmp, "askpass-" + user)
            with open(askpass, "w") as f:
                f.write("#!/bin/sh\necho %s\n" % shlex.quote(password))
            os.chmod(askpass, 0o700)
            self.env.update(SSH_ASKPASS=askpass, SSH_ASKPASS_REQUIRE="force", DISPLAY=":0")
            self.argv += ["-o", "PreferredAuthentications=password", "-o", "PubkeyAuthentication=no",
                          "-o", "NumberOfPasswordPrompts=1"]
        self.target = "%s@%s" % (user, host)
        self.running = []

    def run(self, options, command=(), stdin=b""):
        return subprocess.run(self.argv + list(options) + [self.target] + list(command), input=stdin,
                              capture_output=True, env=self.env, timeout=WAIT * 2)

    def start(self, *args):
        p = subprocess.Popen(self.argv + ["-N"] + list(args) + [self.target], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env)
        self.running.append(p)
        return p

    def close(self):
        for p in self.running:
            if p.poll() is None:
                p.terminate()
            p.wait(timeout=WAIT)


SHUT = {"forcecommand": "/usr/sbin/nologin", "allowtcpforwarding": "local", "permitlisten": "none",
        "allowstreamlocalforwarding": "no", "permittunnel": "no", "permittty": "no", "x11forwarding": "no",
        "allowagentforwarding": "no"}


def check_form(name, sshd, client, xa, xb, forward_host, keys_file=None):
    got = {k: sshd.effective(client.user).get(k) for k in SHUT}
    if got != SHUT:
        raise Failure("%s: the account's effective sshd settings are %r, wanted %r" % (name, got, SHUT))

    local = free_port()
    client.start("-o", "ExitOnForwardFailure=yes", "-L", "127.0.0.1:%d:%s:%d" % (local, forward_host, xa.port))
    got = read_through(local)
    if got != b"BBS XA\r\n":
        raise Failure("%s: the forward to XA's port gave %r\nsshd: %s" % (name, got, sshd.log()))

    nologin, no_pty = b"This account is currently not available.", b"PTY allocation request failed"
    for what, options, command, said in (("a command", [], ["id"], nologin),
                                         ("a command on a pty", ["-tt"], ["id"], no_pty),
                                         ("a shell", ["-tt"], [], no_pty),
                                         ("the sftp subsystem", ["-s"], ["sftp"], nologin)):
        r = client.run(options, command)
        out = r.stdout + r.stderr
        if r.returncode == 0 or b"uid=" in out or said not in out:
            raise Failure("%s: %s was not refused (exit %d): %r" % (name, what, r.returncode, out))

    listen = free_port()
    p = client.start("-o", "ExitOnForwardFailure=yes", "-R", "127.0.0.1:%d:127.0.0.1:%d" % (listen, xa.port))
    try:
        p.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("%s: ssh -R stayed up (the remote listen was granted)" % name)
    try:
        socket.create_connection(("127.0.0.1", listen), timeout=1).close()
        raise Failure("%s: something listens on the -R port %d" % (name, listen))
    except ConnectionRefusedError:
        pass

    before = xb.accepted
    other = free_port()
    client.start("-L", "127.0.0.1:%d:%s:%d" % (other, forward_host, xb.port))
    got = read_through(other)
    if got or xb.accepted != before:
        raise Failure("%s: a forward to the other BBS's port reached it (%r)" % (name, got))

    if keys_file is None:
        return
    with open(keys_file, "rb") as f:
        keys = f.read()
    line = b"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE5vdCBhIHJlYWwga2V5IGF0IGFsbCwganVzdCBieXRlcw== other\n"
    r = client.run([], ["sh -c 'cat >> %s'" % keys_file], stdin=line)
    if r.returncode == 0:
        raise Failure("%s: a command appending to the keys file ran" % name)
    account = pwd.getpwnam(client.user)
    r2 = subprocess.run(["sh", "-c", 'cat >> "$1"', "sh", keys_file], input=line, capture_output=True,
                        user=account.pw_uid, group=account.pw_gid, extra_groups=[], timeout=WAIT)
    if r2.returncode == 0:
        raise Failure("%s: the account itself could append to its keys file" % name)
    with open(keys_file, "rb") as f:
        if f.read() != keys:
            raise Failure("%s: the keys file changed" % name)


def substitute(lines, names):
    out = []
    for line in lines:
        for old, new in names:
            line = line.replace(old, new)
        out.append(line)
    return out


def run(readme):
    for cmd, package in (("sshd", "openssh-server"), ("ssh", "openssh-client"),
                         ("ssh-keygen", "openssh-client"), ("useradd", "passwd"), ("chpasswd", "passwd")):
        if shutil.which(cmd) is None:
            raise Skip("%s (Debian package %s)" % (cmd, package))
    if os.geteuid() != 0:
        raise Skip("root (it makes two accounts and runs sshd as root)")
    setup, key_line, keyed_block, password_block = recipe(readme)
    tag = "%05d" % (os.getpid() % 100000)
    key_user, password_user = "kvkey" + tag, "kvpw" + tag
    xa, xb = StandIn("XA"), StandIn("XB")
    tmp = tempfile.mkdtemp(prefix="korvash-ssh-", dir="/run")
    os.chmod(tmp, 0o755)
    keys_dir = os.path.join(tmp, "korvash-bbs")
    made, sshd, clients = [], None, []
    try:
        def names(user, host):
            return [("xanadu", user), ("5601", str(xa.port)), ("game.example.org", host),
                    ("/etc/ssh/korvash-bbs", keys_dir)]
        for user in (key_user, password_user):
            for line in substitute(setup, names(user, "localhost")):
                argv = shlex.split(line)
                if argv[0] == "sudo":
                    argv = argv[1:]
                r = subprocess.run(argv, capture_output=True, text=True, timeout=WAIT)
                if r.returncode != 0:
                    raise Failure("the README's %r failed: %s" % (line, r.stderr))
                if argv[0] == "useradd":
                    made.append(user)
        r = subprocess.run(["chpasswd"], input="%s:Korvash-%s-pass\n" % (password_user, tag), text=True,
                           capture_output=True, timeout=WAIT)
        if r.returncode != 0:
            raise Failure("chpasswd: " + r.stderr)

        key = os.path.join(tmp, "bbs_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        with open(key + ".pub") as f:
            public = " ".join(f.read().split()[:2])
        keys_file = os.path.join(keys_dir, key_user)
        with open(keys_file, "w") as f:
            f.write(substitute([key_line.replace("ssh-ed25519 AAAA...", public)], names(key_user, ""))[0] + "\n")

        sshd = Sshd(tmp, [substitute(keyed_block, names(key_user, "localhost")),
                          substitute(password_block, names(password_user, "localhost"))])
        keyed = Client(sshd, key_user, "127.0.0.1", key=key)
        clients.append(keyed)
        check_form("the key account", sshd, keyed, xa, xb, "127.0.0.1", keys_file)
        by_password = Client(sshd, password_user, "localhost", password="Korvash-%s-pass" % tag)
        clients.append(by_password)
        check_form("the password account", sshd, by_password, xa, xb, "localhost")
    finally:
        for c in clients:
            c.close()
        if sshd is not None:
            sshd.stop()
        for user in made:
            subprocess.run(["userdel", user], capture_output=True, timeout=WAIT)
        xa.close()
        xb.close()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    try:
        run(os.path.abspath(sys.argv[1]))
    except Skip as e:
        if os.environ.get("CI") == "true":
            print("FAILED: the SSH recipe test needs %s (CI has it)" % e)
            return 1
        print("SKIPPED: the SSH recipe test needs %s" % e)
        return SKIP
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    print("ssh recipe: the key and password accounts forward to their own port and do nothing else: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The local service: what the client talks to on this machine, on loopback addresses.

  - Prosody with the project's module, on the XMPP host, port 80, with two ready demo
    accounts (each in the other's roster) and a demo contact that is always online (it
    reconnects after a server restart), answers chats and declines files and voice and video
    chats at once, and its SMS gateway component on "sms." and the XMPP host, which hands SMS
    on between the service's accounts and answers the gateway's error codes
    (mod_rilo_sms.lua);
  - the portal pages, served on the web hosts, port 80;
  - the relay server, on the XMPP host, port RELAY_PORT, which the XMPP server lists;
  - the call probes, on the XMPP host, UDP ports CALL_PROBE_PORTS: they answer the phone-call
    panel's reachability probe;
  - the endpoint probe, on the XMPP host, UDP port PROBE_PORT: it answers a client's probe with
    the address and port it came from;
  - the update web server, on the update host, port 80: it serves the update folder (the
    version file "patch/conupdate.cfg", the packages "patch/v1.rilo" and "patch/v2.rilo", the
    launcher "patch/Rilo", and the signature file beside each);
  - the SIP registrar and proxy (kamailio), on the SIP hosts, UDP port SIP_PORT: the demo
    accounts register there with their passwords (digest authentication) and call each other;
  - the demo far end (baresip) registered there as the demo contact's number: it answers every
    call at once with a steady tone;
  - the voice-mail store, on the voice-mail host, port 80: it keeps the voice messages clients
    upload for each other (the XMPP server names it to clients that ask);
  - the SIP authorisation service, on the authorisation host, port 80: it grants each demo
    account its SIP account at the registrar for every call, under the cipher key of
    --sip-auth-key (or RILO_SIP_AUTH_KEY, else a key made once and kept in RUN_DIR/sip-auth.key)
    and the digest constant of --sip-auth-digest-constant: the client must be built with the
    same (its build settings RILO_SIP_AUTH_KEY and RILO_SIP_AUTH_DIGEST_CONSTANT).

The tests start the same service on addresses of their own.

  local_service.py start [options]    starts it in the background; returns once it serves
  local_service.py stop [options]     stops a service started with "start"; nothing stays
  local_service.py status [options]   says whether it runs
  local_service.py serve [options]    runs it in the foreground until Ctrl-C or SIGTERM
  local_service.py accounts [options] prints the demo accounts' JIDs and passwords, one a line
  local_service.py run [options] -- PROGRAM ARGS...
                                      runs it while the client runs: starts the program as the
                                      launcher would, waits until no client program is left, and
                                      stops everything (also on Ctrl-C); "status" and "stop" see it

Port 80 needs root (or a lowered net.ipv4.ip_unprivileged_port_start). With --run-as USER, root
keeps nothing but the bind of port 80: every piece runs as the user (the XMPP server with the
one right to bind it, the web servers giving it up once bound), the run folder is the user's, and with "run" the program
and the launcher's objects are the user's too.
"""

import argparse
import ctypes
import fcntl
import os
import pwd
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"  # Debian's, which has slixmpp
PROSODY = "/usr/bin/prosody"
SETPRIV = "/usr/bin/setpriv"
XAUTH = "/usr/bin/xauth"
KAMAILIO = "/usr/sbin/kamailio"
BARESIP = "/usr/bin/baresip"

# Nine-digit ids whose account group (the digits at positions 1, 3 and 5: "001") is served by
# the first XMPP host of the configuration library.
DEMO_ACCOUNTS = [("100001001", "demo1001", "演示甲"), ("100001002", "demo1002", "演示乙")]
DEMO_CONTACT = ("100001888", "demo1888", "自动应答")
ROSTER_GROUP = "演示"
# The genders the demo cards give ("male" or "girl"); the main window's status picture shows it.
DEMO_GENDERS = {"100001001": "male", "100001002": "girl", "100001888": "male"}

# The relay server's port on the XMPP host.
RELAY_PORT = 8102
# The UDP port on the XMPP host that clients probe for their public endpoint.
PROBE_PORT = 6688
# The UDP ports of the XMPP host that the phone-call panel probes before a call.
CALL_PROBE_PORTS = (5060, 10100)
# The SIP registrar's port on the SIP hosts (UDP; TCP too, to see that it listens).
SIP_PORT = 5060

# How long a piece may take to come up before the start fails.
START_GUARD_S = 30
# How long a piece may take to end after SIGTERM before it is killed.
STOP_GUARD_S = 5

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


class ServiceError(Exception):
    pass


def log(text):
    sys.stderr.write("local service: %s\n" % text)
    sys.stderr.flush()


# ---------------------------------------------------------------------------------------------
# Prosody's data, written as the server stores it.

def lua_string(text):
    out = '"'
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c.isascii() and (c.isalnum() or c in " /._-:"):
            out += c
        else:
            out += "\\%03d" % byte
    return out + '"'


def store_name(name):
    """How the server names a host or user in its data folder."""
    return "".join(chr(b) if chr(b).isascii() and chr(b).isalnum() else "%%%02x" % b for b in name.encode())


def write_file(path, text, mode=0o600):
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    # Made anew, never written through a link left in the folder.
    try:
        os.unlink(path + ".new")
    except FileNotFoundError:
        pass
    fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, mode)
    with os.fdopen(fd, "w", encoding="utf-8") as out:
        out.write(text)
    os.rename(path + ".new", path)


def fill_template(text, fields):
    out, done = [], 0
    while True:
        start = text.find("@", done)
        end = text.find("@", start + 1) if start >= 0 else -1
        if start < 0 or end < 0:
            break
        name = text[start + 1:end]
        if name not in fields:
            raise ServiceError("the server configuration template has a field left unfilled: " + name)
        out += [text[done:start], fields[name]]
        done = end + 1
    return "".join(out) + text[done:]


def write_prosody_data(run_dir, host):
    data = os.path.join(run_dir, "prosody", "data", store_name(host))
    people = DEMO_ACCOUNTS + [DEMO_CONTACT]
    for user, password, own_name in people:
        write_file(os.path.join(data, "accounts", store_name(user) + ".dat"),
                   "return {\n\t[\"password\"] = %s;\n};\n" % lua_string(password))
        roster = "return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = { }; };\n"
        for other, _, other_name in people:
            if other != user:
                roster += ("\t[%s] = { [\"subscription\"] = \"both\"; [\"name\"] = %s; [\"groups\"] = { [%s] = true; }; };\n"
                           % (lua_string(other + "@" + host), lua_string(other_name), lua_string(ROSTER_GROUP)))
        write_file(os.path.join(data, "roster", store_name(user) + ".dat"), roster + "};\n")
        write_file(os.path.join(data, "vcard", store_name(user) + ".dat"), vcard_store_text(own_name, DEMO_GENDERS[user]))


def vcard_store_text(name, gender):
    """The vcard module's stored card: the vCard element as the server keeps a stanza, with the
    service's flat lower-case fields; the name is both the full name and the nickname."""
    fields = [("fn", name), ("nickname", name), ("gender", gender)]
    children = "".join("\t[%d] = { [\"name\"] = %s; [\"attr\"] = { }; [1] = %s; };\n"
                       % (index, lua_string(field), lua_string(value))
                       for index, (field, value) in enumerate(fields, 1))
    return ("return {\n\t[\"name\"] = \"vCard\";\n\t[\"attr\"] = { [\"xmlns\"] = \"vcard-temp\"; };\n"
            + children + "};\n")


def relay_list_config(host, port):
    """The configuration line that makes the XMPP server list the relay."""
    return "rilo_relays = { { vid = \"1\", host = %s, port = %d, persons = 0 } }" % (lua_string(host), port)


def voice_mail_config(host):
    """The configuration line that makes the XMPP server name the voice-mail store."""
    return ("rilo_voice_mail = { ping = %s, upload = \"/UnloadFile/fileupload\", "
            "download = \"/UnloadFile/Download?filename=\", delfile = \"/UnloadFile/Delete?filename=\" }"
            % lua_string(host))


def write_prosody_config(run_dir, host, voice_mail_host):
    folder = os.path.join(run_dir, "prosody")
    os.makedirs(os.path.join(folder, "certs"), mode=0o700, exist_ok=True)
    with open(os.path.join(HERE, "prosody.cfg.lua.in"), encoding="utf-8") as source:
        template = source.read()
    config = fill_template(template, {
        "PIDFILE": lua_string(os.path.join(folder, "prosody.pid")),
        "DATA": lua_string(os.path.join(folder, "data")),
        "CERTS": lua_string(os.path.join(folder, "certs")),
        "MODULE_DIR": lua_string(HERE),
        "HOST": lua_string(host),
        "PLAIN_PORTS": "80",
        "TLS_PORTS": "",
        "EXTRA_MODULES": "",
        "ALIVE_ECHO": "false",
        "LOG_LEVEL": lua_string("info"),
        "LOG": lua_string(os.path.join(run_dir, "prosody.log")),
        "EXTRA_CONFIG": relay_list_config(host, RELAY_PORT) + "\n" + voice_mail_config(voice_mail_host),
    })
    path = os.path.join(folder, "prosody.cfg.lua")
    write_file(path, config, 0o644)
    return path


# ---------------------------------------------------------------------------------------------
# The SIP registrar's configuration (the template the test rig fills too).

def kamailio_string(text):
    if any(ord(c) < 0x20 or ord(c) == 0x7f for c in text):
        raise ServiceError("the SIP registrar cannot hold control characters")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_far_end_config(run_dir, registrar_host):
    """The demo far end: baresip registered as the demo contact's number, answering every call
    at once with a steady tone."""
    folder = os.path.join(run_dir, "far-end")
    os.makedirs(folder, exist_ok=True)
    # A tone as the microphone (the tone module makes 48 kHz stereo only) and a bridge nobody
    # listens to as the loudspeaker: no sound card needed.
    modules = "".join("module\t%s\n" % name for name in ("g711.so", "ausine.so", "aubridge.so"))
    write_file(os.path.join(folder, "config"),
               "poll_method\tepoll\nnet_interface\t127.0.0.1\nsip_listen\t127.0.0.1:0\n"
               "audio_player\taubridge,sink\naudio_alert\taubridge,alert\naudio_source\tausine,440\n"
               "ausrc_srate\t48000\nausrc_channels\t2\n"
               "module_path\t/usr/lib/baresip/modules\n" + modules + "module_app\taccount.so\n"
               # The automatic answer of the account's answermode is the menu's.
               "module_app\tmenu.so\n")
    user, password, _ = DEMO_CONTACT
    write_file(os.path.join(folder, "accounts"),
               "<sip:%s@%s>;auth_pass=%s;answermode=auto;regint=600\n" % (user, registrar_host, password))
    return folder


def write_kamailio_config(run_dir, hosts):
    folder = os.path.join(run_dir, "kamailio")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(HERE, "kamailio.cfg.in"), encoding="utf-8") as source:
        template = source.read()
    listen = "".join("listen=udp:%s:%d\nlisten=tcp:%s:%d\n" % (host, SIP_PORT, host, SIP_PORT) for host in hosts)
    accounts = "".join("\t$sht(passwords=>%s) = %s;\n" % (user, kamailio_string(password))
                       for user, password, _ in DEMO_ACCOUNTS + [DEMO_CONTACT])
    config = fill_template(template, {
        "DEBUG": "2",
        "LISTEN": listen,
        "REALM": hosts[0],
        "ACCOUNTS": accounts,
        "ANSWERS": "",
    })
    path = os.path.join(folder, "kamailio.cfg")
    write_file(path, config, 0o644)
    return folder, path


# ---------------------------------------------------------------------------------------------
# Processes.

def _die_with_parent():
    # A killed supervisor takes its pieces with it.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def as_user_command(user, args, binds_port_80):
    """The command that runs the program as the user, with the right to bind port 80 when it
    needs it and no other; it still ends with its parent."""
    command = [SETPRIV, "--reuid=%d" % user.uid, "--regid=%d" % user.gid,
               "--groups=" + ",".join(str(group) for group in user.groups), "--pdeathsig=TERM"]
    if binds_port_80:
        command += ["--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service"]
    return command + ["--"] + args


def in_child_as(user, work, what="write the service's files"):
    """Runs work() in a child process that is the user, so that what it writes is the user's and
    root writes nothing into the user's folder."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            user.become()
            work()
            status = 0
        except BaseException as error:  # noqa: BLE001 - reported, then the child ends
            log("as %s: %s" % (user.name, error))
        finally:
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        raise ServiceError("could not %s as %s" % (what, user.name))


class Piece:
    def __init__(self, name, args, run_dir, user=None, binds_port_80=False):
        self.name = name
        self.log_path = os.path.join(run_dir, name + ".log")
        log_fd = os.open(self.log_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW, 0o644)
        env = None
        if user:
            # The piece's own log too (the XMPP server writes it itself).
            os.fchown(log_fd, user.uid, user.gid)
            args, env = as_user_command(user, args, binds_port_80), user.environment()
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log_fd, stderr=subprocess.STDOUT,
                                        start_new_session=True, preexec_fn=_die_with_parent, cwd=run_dir, env=env)
        os.close(log_fd)

    def log_tail(self):
        try:
            with open(self.log_path, "rb") as source:
                return source.read()[-3000:].decode("utf-8", "replace")
        except OSError:
            return ""

    def check_running(self):
        if self.process.poll() is not None:
            raise ServiceError("%s ended at start (status %s):\n%s" % (self.name, self.process.returncode,
                                                                      self.log_tail()))

    def stop(self):
        if self.process.poll() is not None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            self.process.wait(STOP_GUARD_S)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def port_open(host, port):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


def wait_until(piece, ready, what):
    deadline = time.monotonic() + START_GUARD_S
    while not ready():
        piece.check_running()
        if time.monotonic() > deadline:
            raise ServiceError("%s did not come up in %d s:\n%s" % (what, START_GUARD_S, piece.log_tail()))
        time.sleep(0.05)


def check_port_80(hosts):
    """Explains the two reasons the service cannot listen: no right to port 80, or a host in use."""
    for host in hosts:
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind((host, 80))
            except PermissionError:
                raise ServiceError("listening on port 80 needs root: run the command with sudo")
            except OSError as error:
                raise ServiceError("%s port 80 is in use (%s): is the service already running?"
                                   % (host, error.strerror))


class AddressLeases:
    """Holds the test rig's lock of each address, so that tests running meanwhile pick others."""

    LOCK_DIR = "/tmp/rilo-peer-locks"

    def __init__(self, hosts):
        self.files = []
        for host in hosts:
            try:
                os.makedirs(self.LOCK_DIR, mode=0o700, exist_ok=True)
                lock = open(os.path.join(self.LOCK_DIR, "address-" + host), "a")
            except OSError as error:
                raise ServiceError("cannot take the address lock of %s: %s" % (host, error))
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                lock.close()
                raise ServiceError("%s is taken by a running test: wait for it to end" % host)
            self.files.append(lock)


# ---------------------------------------------------------------------------------------------
# Named objects of the launcher, held as the platform layer holds them: a shared flock on
# "<name>.lock" of the per-user runtime folder, made and tested under the folder's guard.

def runtime_folder():
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    folder = os.path.join(runtime, "rilo") if runtime.startswith("/") else "/tmp/rilo-%d" % os.geteuid()
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


class NamedObject:
    def __init__(self, name):
        self.folder = runtime_folder()
        self.path = os.path.join(self.folder, name + ".lock")
        with open(os.path.join(self.folder, ".guard"), "a") as guard:
            fcntl.flock(guard, fcntl.LOCK_EX)
            self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
            fcntl.flock(self.fd, fcntl.LOCK_SH)

    def close(self):
        with open(os.path.join(self.folder, ".guard"), "a") as guard:
            fcntl.flock(guard, fcntl.LOCK_EX)
            try:
                fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                os.unlink(self.path)  # the last holder removes the file
            except OSError:
                pass
            os.close(self.fd)


# ---------------------------------------------------------------------------------------------
# The service.

class Service:
    def __init__(self, options, user=None):
        self.options = options
        self.user = user
        self.run_dir = os.path.abspath(options.run_dir)
        self.pieces = []

    def hosts(self):
        """The hosts whose port 80 the service takes."""
        return [self.options.xmpp_host] + self.options.web_hosts + [self.options.update_host, self.options.auth_host,
                                                                     self.options.voice_mail_host]

    def sip_auth_key(self):
        """The authorisation service's cipher key: the option's, or one kept in the run folder
        (made once, with the service's files)."""
        if self.options.sip_auth_key:
            return self.options.sip_auth_key
        try:
            with open(os.path.join(self.run_dir, "sip-auth.key"), encoding="ascii") as source:
                return source.read().strip()
        except OSError:
            return ""

    def start(self):
        os.makedirs(self.run_dir, mode=0o755, exist_ok=True)
        if self.user:
            self._hand_run_dir_over()
        hosts = self.hosts()
        check_port_80(hosts)
        if not self.options.leases_held:
            self.leases = AddressLeases(hosts + self.options.sip_hosts)
        for program in (PROSODY, PYTHON, KAMAILIO, SETPRIV):
            if not os.access(program, os.X_OK):
                raise ServiceError("%s is missing: install it with tools/install-deps.sh" % program)
        if self.user:
            in_child_as(self.user, self._write_files)
        else:
            self._write_files()
        try:
            self._start_pieces()
        except BaseException:
            self.stop()
            raise

    def _hand_run_dir_over(self):
        """The pieces write into the run folder, so it is the user's; one left root's by a run
        as root is handed over whole."""
        info = os.lstat(self.run_dir)
        if info.st_uid == self.user.uid:
            return
        if info.st_uid != 0:
            raise ServiceError("%s belongs to neither root nor %s" % (self.run_dir, self.user.name))
        for folder, folders, files in os.walk(self.run_dir):
            for name in folders + files:
                os.lchown(os.path.join(folder, name), self.user.uid, self.user.gid)
        os.lchown(self.run_dir, self.user.uid, self.user.gid)

    def _write_files(self):
        """The configurations and data of the pieces, written at every start."""
        host = self.options.xmpp_host
        write_prosody_data(self.run_dir, host)
        write_prosody_config(self.run_dir, host, self.options.voice_mail_host)
        write_kamailio_config(self.run_dir, self.options.sip_hosts)
        write_far_end_config(self.run_dir, self.options.sip_hosts[0])
        if not self.sip_auth_key():
            write_file(os.path.join(self.run_dir, "sip-auth.key"), secrets.token_hex(24).upper() + "\n")

    def _start_pieces(self):
        host = self.options.xmpp_host
        relay = self._add("relay", [PYTHON, os.path.join(HERE, "relay_server.py"), "--host", host,
                                    "--port", str(RELAY_PORT)])
        wait_until(relay, lambda: port_open(host, RELAY_PORT), "the relay server")

        probe = self._add("probe", [PYTHON, os.path.join(HERE, "udp_probe_responder.py"), "--host", host,
                                    "--port", str(PROBE_PORT)])
        wait_until(probe, lambda: '"listening"' in probe.log_tail(), "the endpoint probe")
        # The phone-call panel's reachability probe: both ports must answer, or UDP counts as blocked.
        for port in CALL_PROBE_PORTS:
            call_probe = self._add("call-probe-%d" % port, [PYTHON, os.path.join(HERE, "udp_probe_responder.py"),
                                                            "--host", host, "--port", str(port)])
            wait_until(call_probe, lambda: '"listening"' in call_probe.log_tail(), "the call probe on %d" % port)

        prosody = self._add("prosody", [PROSODY, "--config", os.path.join(self.run_dir, "prosody", "prosody.cfg.lua")],
                            binds_port_80=True)
        wait_until(prosody, lambda: port_open(host, 80), "Prosody")

        portal_args = [PYTHON, os.path.join(HERE, "portal_server.py"), "--root", os.path.join(HERE, "portal")]
        for web_host in self.options.web_hosts:
            portal_args += ["--host", web_host]
        portal = self._add("portal", portal_args, binds_port_80=True)
        wait_until(portal, lambda: all(port_open(h, 80) for h in self.options.web_hosts), "the portal pages")

        update_host = self.options.update_host
        update = self._add("update", [PYTHON, os.path.join(HERE, "update_server.py"), "--host", update_host,
                                      "--port", "80", "--root", self.update_root()], binds_port_80=True)
        wait_until(update, lambda: port_open(update_host, 80), "the update server")
        voice_mail_host = self.options.voice_mail_host
        voice_mail = self._add("voice-mail", [PYTHON, os.path.join(HERE, "voice_mail_server.py"), "--host",
                                              voice_mail_host, "--port", "80", "--root",
                                              os.path.join(self.run_dir, "voice-mail")], binds_port_80=True)
        wait_until(voice_mail, lambda: port_open(voice_mail_host, 80), "the voice-mail store")
        folder = os.path.join(self.run_dir, "kamailio")
        config = os.path.join(folder, "kamailio.cfg")
        registrar = self._add("sip-registrar", [KAMAILIO, "-DD", "-E", "-f", config, "-Y", folder,
                                                "-P", os.path.join(folder, "kamailio.pid"), "-m", "32", "-M", "4"])
        wait_until(registrar, lambda: all(port_open(h, SIP_PORT) for h in self.options.sip_hosts),
                   "the SIP registrar")

        auth_host = self.options.auth_host
        auth_args = [PYTHON, os.path.join(HERE, "sip_auth_server.py"), "--host", auth_host, "--port", "80",
                     "--key", self.sip_auth_key(), "--proxy", self.options.sip_hosts[0],
                     "--portal-host", self.options.auth_portal_host,
                     "--digest-constant", self.options.sip_auth_digest_constant]
        for account, password, _ in DEMO_ACCOUNTS:
            auth_args += ["--account", account + ":" + password]
        auth = self._add("sip-auth", auth_args, binds_port_80=True)
        wait_until(auth, lambda: port_open(auth_host, 80), "the SIP authorisation service")

        far_end = self._add("sip-far-end", [BARESIP, "-4", "-f", os.path.join(self.run_dir, "far-end")])
        wait_until(far_end, lambda: re.search(r"} 200 .*binding", far_end.log_tail()), "the demo far end")

        user, password, _ = DEMO_CONTACT
        contact = self._add("demo-contact", [PYTHON, os.path.join(HERE, "demo_contact.py"), "--jid",
                                             user + "@" + host, "--password", password, "--host", host])
        wait_until(contact, lambda: "online" in contact.log_tail(), "the demo contact")

    def update_root(self):
        return os.path.abspath(self.options.update_root or os.path.join(self.run_dir, "update"))

    def _add(self, name, args, binds_port_80=False):
        piece = Piece(name, args, self.run_dir, self.user, binds_port_80)
        self.pieces.append(piece)
        return piece

    def stop(self):
        for piece in reversed(self.pieces):
            piece.stop()
        self.pieces = []

    def describe(self):
        host = self.options.xmpp_host
        lines = ["The local service runs (logs in %s):" % self.run_dir,
                 "  XMPP server   %s port 80" % host,
                 "  portal pages  %s port 80" % ", ".join(self.options.web_hosts),
                 "  relay server  %s port %d" % (host, RELAY_PORT),
                 "  UDP probe     %s port %d" % (host, PROBE_PORT),
                 "  update server %s port 80, serving %s" % (self.options.update_host, self.update_root()),
                 "  voice mail    %s port 80" % self.options.voice_mail_host,
                 "  SIP registrar %s port %d (UDP): the demo accounts register with their passwords"
                 % (", ".join(self.options.sip_hosts), SIP_PORT),
                 "  SIP authorisation %s port 80, cipher key %s" % (self.options.auth_host, self.sip_auth_key()),
                 "  demo accounts (each in the other's contact list):"]
        for user, password, name in DEMO_ACCOUNTS:
            lines.append("    %s  password %s  (%s)" % (user, password, name))
        user, _, name = DEMO_CONTACT
        lines.append("  demo contact  %s (%s): always online, answers chats, declines files and voice and video "
                     "chats" % (user, name))
        return "\n".join(lines)


def pid_file(options):
    return os.path.join(os.path.abspath(options.run_dir), "service.pid")


def running_pid(options):
    """The process of the service that runs on the run folder ("start", "serve" or "run")."""
    try:
        with open(pid_file(options)) as source:
            pid = int(source.read().strip())
        with open("/proc/%d/stat" % pid) as source:
            stat = source.read()
        with open("/proc/%d/cmdline" % pid, "rb") as source:
            ours = os.path.basename(__file__).encode() in source.read()
        return None if stat[stat.rindex(")") + 2] == "Z" or not ours else pid
    except (OSError, ValueError):
        return None


def hold_pid_file(options):
    if running_pid(options):
        raise ServiceError("already running (stop it with: %s stop)" % sys.argv[0])
    write_file(pid_file(options), "%d\n" % os.getpid(), 0o644)


def release_pid_file(options):
    try:
        if running_pid(options) == os.getpid():
            os.unlink(pid_file(options))
    except OSError:
        pass


class Stopping(Exception):
    pass


def raise_stopping(signum, _frame):
    raise Stopping()


def serve(options, ready_fd=None):
    """Runs the service until SIGTERM or SIGINT."""
    service = Service(options, User(options.run_as) if options.run_as else None)
    signal.signal(signal.SIGTERM, raise_stopping)
    signal.signal(signal.SIGINT, raise_stopping)
    try:
        try:
            service.start()
        except ServiceError as error:
            if ready_fd is not None:
                os.write(ready_fd, ("error " + str(error)).encode())
            raise
        hold_pid_file(options)
        if ready_fd is not None:
            os.write(ready_fd, b"ready")
            os.close(ready_fd)
        else:
            print(service.describe(), flush=True)
        while True:
            signal.pause()
    except Stopping:
        pass
    finally:
        service.stop()
        release_pid_file(options)


def command_start(options):
    if running_pid(options):
        raise ServiceError("already running (stop it with: %s stop)" % sys.argv[0])
    read_fd, write_fd = os.pipe()
    if os.fork() == 0:
        os.close(read_fd)
        os.setsid()  # of its own, so that whoever started it can end its group safely
        null = os.open(os.devnull, os.O_RDWR)
        os.makedirs(os.path.abspath(options.run_dir), exist_ok=True)
        err = os.open(os.path.join(os.path.abspath(options.run_dir), "service.log"),
                      os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        os.dup2(null, 0)
        os.dup2(null, 1)
        os.dup2(err, 2)
        try:
            serve(options, write_fd)
            os._exit(0)
        except BaseException:
            os._exit(1)
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as answer:
        text = answer.read().decode("utf-8", "replace")
    if text != "ready":
        raise ServiceError(text[len("error "):] if text.startswith("error ") else "the service ended at start")
    print(Service(options).describe())


def command_stop(options):
    pid = running_pid(options)
    if pid is None:
        print("The local service is not running.")
        return
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 3 * STOP_GUARD_S
    while running_pid(options) == pid:
        if time.monotonic() > deadline:
            raise ServiceError("the service (process %d) did not stop" % pid)
        time.sleep(0.05)
    print("The local service has stopped.")


def command_status(options):
    pid = running_pid(options)
    print("The local service runs (process %d)." % pid if pid else "The local service is not running.")
    return 0 if pid else 3


# ---------------------------------------------------------------------------------------------
# Running the client.

def descendants_of(pid):
    """The live processes below the process, with their names."""
    parent, name = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as source:
                stat = source.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z":
            parent[int(entry)] = int(fields[1])
            name[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
    found, frontier = [], [pid]
    while frontier:
        below = [child for child, up in parent.items() if up in frontier]
        found += below
        frontier = below
    return [(child, name[child]) for child in found]


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_left_over(service):
    """Ends every process below us that is not part of the service."""
    pieces = {piece.process.pid for piece in service.pieces}
    pieces |= {pid for piece in pieces for pid, _ in descendants_of(piece)}
    for pid, name in descendants_of(os.getpid()):
        if pid not in pieces:
            log("ending %s (process %d)" % (name, pid))
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    reap()


# How long the client may take to quit once asked, before what is left is ended.
CLIENT_STOP_SECONDS = 20


class User:
    """Whom the client runs as when the service runs as root: the user's ids, groups and the
    environment of a login of theirs (their home, their runtime folder when the system made one)."""

    def __init__(self, name):
        try:
            entry = pwd.getpwnam(name)
        except KeyError:
            raise ServiceError("no user named %s" % name)
        if entry.pw_uid == 0:
            raise ServiceError("--run-as names root: the client runs as a user who is not root")
        self.uid, self.gid, self.name, self.home = entry.pw_uid, entry.pw_gid, entry.pw_name, entry.pw_dir
        self.groups = os.getgrouplist(entry.pw_name, entry.pw_gid)
        # A runtime folder made for the run when the system made none (RuntimeFolder).
        self.runtime = None

    def environment(self):
        env = dict(os.environ)
        # Nothing of root's session is the user's; the sandbox stays on.
        for name in ("XDG_RUNTIME_DIR", "QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "MAIL",
                     "SUDO_COMMAND", "SUDO_USER", "SUDO_UID", "SUDO_GID"):
            env.pop(name, None)
        env.update(HOME=self.home, USER=self.name, LOGNAME=self.name)
        runtime = "/run/user/%d" % self.uid
        try:
            info = os.lstat(runtime)
            if info.st_uid == self.uid and (info.st_mode & 0o777) == 0o700:
                env["XDG_RUNTIME_DIR"] = runtime
        except OSError:
            pass
        if self.runtime and "XDG_RUNTIME_DIR" not in env:
            env["XDG_RUNTIME_DIR"] = self.runtime
        return env

    def become(self):
        """In a child process: drops root for good."""
        os.setgroups(self.groups)
        os.setgid(self.gid)
        os.setuid(self.uid)
        if os.getuid() != self.uid or os.geteuid() != self.uid:
            raise OSError("could not become %s" % self.name)


class LauncherObjects:
    """The launcher's named objects, held while the client starts. For another user they are held
    by a child process that runs as that user, so that root makes nothing in the user's folders."""

    NAMES = ("pathMutex", "CLIENTRilo")

    def __init__(self, user):
        self.helper = None
        self.held = []
        if user is None:
            self.held = [NamedObject(name) for name in self.NAMES]
            return
        ready_read, ready_write = os.pipe()
        hold_read, hold_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                os.close(ready_read)
                os.close(hold_write)
                user.become()
                os.environ.clear()
                os.environ.update(user.environment())
                held = [NamedObject(name) for name in self.NAMES]
                os.write(ready_write, b"ready")
                os.close(ready_write)
                os.read(hold_read, 1)  # until the parent closes its end
                for named in held:
                    named.close()
                status = 0
            except BaseException as error:  # noqa: BLE001 - reported, then the child ends
                log("the launcher's objects for %s: %s" % (user.name, error))
            finally:
                os._exit(status)
        os.close(ready_write)
        os.close(hold_read)
        self.helper, self.hold_fd = pid, hold_write
        with os.fdopen(ready_read, "rb") as answer:
            if answer.read() != b"ready":
                self.close()
                raise ServiceError("could not hold the launcher's objects as %s" % user.name)

    def close(self):
        for named in self.held:
            named.close()
        self.held = []
        if self.helper is not None:
            os.close(self.hold_fd)
            try:
                os.waitpid(self.helper, 0)
            except ChildProcessError:
                pass  # already reaped with the client's leftovers
            self.helper = None


class RuntimeFolder:
    """The client's runtime folder: the one the system made for its user, else one made for this
    run and removed after it, so that neither the client nor Qt leaves a folder of its own in /tmp."""

    def __init__(self, user):
        self.made = None
        current = user.environment() if user else os.environ
        if current.get("XDG_RUNTIME_DIR", "").startswith("/"):
            return
        self.made = tempfile.mkdtemp(prefix="rilo-runtime-")  # mode 0700
        if user:
            os.chown(self.made, user.uid, user.gid)
            user.runtime = self.made
        else:
            os.environ["XDG_RUNTIME_DIR"] = self.made

    def close(self):
        if self.made:
            shutil.rmtree(self.made, ignore_errors=True)
            self.made = None


class DisplayAccess:
    """The user's own authority file for the X display the command was started on, with the
    display's cookie from the caller's, as a person's sudo session has it: the client runs as the
    user, who could not read root's. Removed when the client has ended."""

    def __init__(self, user, run_dir):
        self.path = None
        display = os.environ.get("DISPLAY", "")
        if not display or user is None:
            return
        if not os.access(XAUTH, os.X_OK):
            log("%s is missing (tools/install-deps.sh installs it): %s may not open the display %s"
                % (XAUTH, user.name, display))
            return
        source = os.environ.get("XAUTHORITY") or os.path.join(pwd.getpwuid(os.getuid()).pw_dir, ".Xauthority")
        cookie = subprocess.run([XAUTH, "-f", source, "nextract", "-", display], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        if not cookie:
            # Nothing to hand on: the display lets anybody in, or only those the server names.
            log("the display %s has no cookie to hand on to %s; should the client not open it, allow %s "
                "with: xhost +SI:localuser:%s" % (display, user.name, user.name, user.name))
            return
        path = os.path.join(run_dir, "client.Xauthority")

        def merge():
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
            subprocess.run([XAUTH, "-q", "-f", path, "nmerge", "-"], input=cookie, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        in_child_as(user, merge, "hand on the display's cookie")
        self.path = path

    def close(self):
        if self.path:
            try:
                os.unlink(self.path)
            except OSError:
                pass
            self.path = None


def run_client(options, command, service, user):
    """Starts the client as the launcher does and waits until no client is left."""
    runtime = RuntimeFolder(user)
    try:
        run_client_in(options, command, service, user)
    finally:
        runtime.close()


def run_client_in(options, command, service, user):
    # Programs the client or launcher start detached come back to us, so we can wait for
    # them and end what is left (the update downloader).
    _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    client_name = os.path.basename(options.client_name)[:15]

    # The client refuses to start unless the launcher runs: hold the launcher's objects while
    # it starts, as the launcher does (8 s, less when the client ends first).
    launcher = LauncherObjects(user) if options.as_launcher else None
    display = DisplayAccess(user, service.run_dir)
    started = time.monotonic()
    try:
        # A group of its own: Ctrl-C in the terminal reaches the service, which then stops the
        # client as its exit command does, so the client ends the web engine's processes itself.
        if user is None:
            program = subprocess.Popen(command, start_new_session=True)
        else:
            env = user.environment()
            if display.path:
                env["XAUTHORITY"] = display.path
            program = subprocess.Popen(command, start_new_session=True, user=user.uid, group=user.gid,
                                       extra_groups=user.groups, env=env,
                                       cwd=user.home if os.path.isdir(user.home) else "/")
        try:
            while True:
                reap()
                if program.poll() is not None and not any(name == client_name
                                                          for _, name in descendants_of(os.getpid())):
                    break
                if launcher and time.monotonic() - started > 8:
                    launcher.close()
                    launcher = None
                time.sleep(0.2)
        except Stopping:
            if program.poll() is None:
                program.send_signal(signal.SIGTERM)
                try:
                    program.wait(timeout=CLIENT_STOP_SECONDS)
                except subprocess.TimeoutExpired:
                    pass
            raise
    finally:
        if launcher:
            launcher.close()
        display.close()
    end_left_over(service)


def command_run(options, command):
    user = User(options.run_as) if options.run_as else None  # checked before anything starts
    if running_pid(options):
        raise ServiceError("already running (stop it with: %s stop)" % sys.argv[0])
    service = Service(options, user)
    signal.signal(signal.SIGTERM, raise_stopping)
    signal.signal(signal.SIGINT, raise_stopping)
    # The client has a group of its own: a closed terminal reaches it through the service.
    signal.signal(signal.SIGHUP, raise_stopping)
    try:
        service.start()
        hold_pid_file(options)
        print(service.describe(), flush=True)
        if command:
            run_client(options, command, service, user)
        else:
            while True:
                signal.pause()
    except Stopping:
        log("stopping")
    finally:
        end_left_over(service)
        service.stop()
        release_pid_file(options)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["start", "stop", "status", "serve", "run", "accounts"])
    parser.add_argument("--run-dir", default=os.path.join(ROOT, "build", "run", "service"),
                        help="folder of the server's data, the logs and the pid file")
    parser.add_argument("--xmpp-host", default="127.0.0.1")
    parser.add_argument("--web-host", dest="web_hosts", action="append",
                        help="a host of the portal pages (repeatable); the configuration's web and "
                             "main-site hosts by default")
    parser.add_argument("--update-host", default="127.0.0.26",
                        help="the host of the update web server (the downloader's built-in update host)")
    parser.add_argument("--update-root", default="",
                        help="the folder the update server serves; RUN_DIR/update by default")
    parser.add_argument("--sip-host", dest="sip_hosts", action="append",
                        help="a host of the SIP registrar (repeatable); the configuration's SIP proxy "
                             "and SIP tunnel hosts by default")
    parser.add_argument("--auth-host", default="127.0.0.27",
                        help="the host of the SIP authorisation service (the client's built-in one)")
    parser.add_argument("--auth-portal-host", default="127.0.0.21",
                        help="the portal host that names the authorisation service's namespace")
    parser.add_argument("--voice-mail-host", default="127.0.0.28",
                        help="the host of the voice-mail store (the client's built-in one)")
    parser.add_argument("--sip-auth-key", default=os.environ.get("RILO_SIP_AUTH_KEY", ""),
                        help="the authorisation service's cipher key (48 hexadecimal digits)")
    parser.add_argument("--sip-auth-digest-constant", default="Rl02",
                        help="the four characters the authorisation service appends to its digests "
                             "(the client's build setting RILO_SIP_AUTH_DIGEST_CONSTANT)")
    parser.add_argument("--leases-held", action="store_true",
                        help="the caller holds the test rig's locks of the addresses")
    parser.add_argument("--as-launcher", action="store_true",
                        help="run: hold the launcher's named objects while the client starts")
    parser.add_argument("--run-as", default="",
                        help="run the pieces as this user, root keeping only the right to bind port 80; "
                             "run: the program and the launcher's objects too")
    parser.add_argument("--client-name", default="Rilomain",
                        help="run: the client's program name, waited for")
    arguments, command = parser.parse_known_args()
    if command and command[0] == "--":
        command = command[1:]
    if command and arguments.command != "run":
        parser.error("unexpected arguments: " + " ".join(command))
    if not arguments.web_hosts:
        arguments.web_hosts = ["127.0.0.21", "127.0.0.22", "127.0.0.23"]
    if not arguments.sip_hosts:
        arguments.sip_hosts = ["127.0.0.25", "127.0.0.24"]
    try:
        if arguments.run_as:
            User(arguments.run_as)  # checked before anything starts
        if arguments.command == "start":
            command_start(arguments)
        elif arguments.command == "stop":
            command_stop(arguments)
        elif arguments.command == "status":
            return command_status(arguments)
        elif arguments.command == "accounts":
            for user, password, _ in DEMO_ACCOUNTS:
                print("%s@%s %s" % (user, arguments.xmpp_host, password))
        elif arguments.command == "serve":
            serve(arguments)
        else:
            command_run(arguments, command)
    except ServiceError as error:
        log(str(error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Runs the client against a local service on this machine.
#
#   sudo tools/run.sh              # as a user: the build and the client are the user's
#   SUDO_USER=NAME tools/run.sh    # logged in as root (no sudo needed): the same, for the
#                                  # account NAME (made once with: useradd -m NAME)
#   tools/run.sh --as-root         # logged in as root: the client runs as root, without the
#                                  # web engine's sandbox (asked for explicitly)
#
# Installs what is missing, builds the programs optimised (build/run), starts the local service
# on loopback addresses (service/local_service.py: Prosody with the project's module, two demo
# accounts and a demo contact that answers chats, the portal pages, the SIP registrar where the
# demo accounts register), prints the demo accounts
# with their passwords, starts the client logged in with the first one, and stops the service
# when the client ends or on Ctrl-C. Nothing it started stays running.
#
# Root: the client dials port 80, so the service listens on port 80, which only root may open.
# Only that bind keeps root: the build, the client and the service's pieces run as the user who
# called sudo (SUDO_USER), the client with the web engine's sandbox on, since the web pane renders
# pages from anywhere, and with its own copy of the display's cookie, so that it opens the display
# the command was started on.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RILO_RUN_BUILD_DIR:-$root/build/run}"

as_root=0
for argument in "$@"; do
  case "$argument" in
    --as-root) as_root=1 ;;
    *) echo "tools/run.sh: unknown argument $argument (known: --as-root)" >&2; exit 2 ;;
  esac
done

# Whom the build and the client run as: the invoking user under sudo, else whoever runs this.
run_user=""
if [ "$(id -u)" -eq 0 ] && [ "$as_root" -eq 0 ]; then
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && id -u "$SUDO_USER" > /dev/null 2>&1 \
      && [ "$(id -u "$SUDO_USER")" -ne 0 ]; then
    run_user="$SUDO_USER"
  else
    echo "tools/run.sh runs the client as the user who called sudo, not as root: a browser runs"
    echo "inside it, and as root its sandbox is off. Run it from your own account:"
    echo
    echo "    sudo tools/run.sh"
    echo
    echo "or, logged in as root (sudo is not needed), make an account once and name it:"
    echo
    echo "    useradd -m NAME"
    echo "    SUDO_USER=NAME tools/run.sh"
    echo
    echo "(the client then runs as NAME on this display), or, to run the client as root without"
    echo "the web engine's sandbox all the same:"
    echo
    echo "    tools/run.sh --as-root"
    exit 1
  fi
  # The user builds and runs the programs from this folder: every folder above it must let
  # them through (root's home does not).
  if ! runuser -u "$run_user" -- test -r "$root/CMakeLists.txt" -a -x "$root/tools"; then
    echo "The user $run_user cannot read $root (a folder above it is closed to other users)."
    echo "Put a copy where $run_user can read it, and run the command there:"
    echo
    echo "    git clone $root /home/$run_user/rilo"
    echo "    chown -R $run_user: /home/$run_user/rilo"
    echo "    SUDO_USER=$run_user /home/$run_user/rilo/tools/run.sh"
    exit 1
  fi
fi
# Runs a command as the user (the environment of a login of theirs), or as is.
as_user() {
  if [ -n "$run_user" ]; then
    local home
    home="$(getent passwd "$run_user" | cut -d: -f6)"
    runuser -u "$run_user" -- env -u XDG_RUNTIME_DIR -u QTWEBENGINE_DISABLE_SANDBOX \
      HOME="$home" USER="$run_user" LOGNAME="$run_user" "$@"
  else
    "$@"
  fi
}
if [ "$as_root" -eq 1 ] && [ "$(id -u)" -eq 0 ]; then
  echo "The client runs as root, without the web engine's sandbox (--as-root)."
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

unprivileged_start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$(id -u)" -ne 0 ] && [ "$unprivileged_start" -gt 80 ]; then
  echo "tools/run.sh starts a local service on port 80 of loopback addresses (the client always"
  echo "dials port 80), and only root may listen there. Run it as root:"
  echo
  echo "    sudo tools/run.sh"
  exit 1
fi

"$root/tools/install-deps.sh"

# The cipher key the authorisation service and the client share, a setting of the client's
# build: the environment's RILO_SIP_AUTH_KEY, or one kept in the service's run folder (made once).
mkdir -p "$build"
if [ -z "${RILO_SIP_AUTH_KEY:-}" ]; then
  key_file="$build/service/sip-auth.key"
  mkdir -p "$build/service"
  [ -s "$key_file" ] || (umask 077; /usr/bin/python3 -c 'import secrets; print(secrets.token_hex(24).upper())' > "$key_file")
  RILO_SIP_AUTH_KEY="$(tr -d '[:space:]' < "$key_file")"
fi
# The build tree is the user's, the service's run folder in it too (an earlier run as root may
# have left them root's).
if [ -n "$run_user" ]; then
  find "$build" ! -user "$run_user" -exec chown -h "$run_user": {} +
fi
# The build talks only when it fails: its output goes to a log whose end is shown then.
build_log="$build/build.log"
echo "Building the programs into $build (the build's output: $build_log)."
if ! { as_user cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DRILO_BUILD_TESTS=OFF \
    -DRILO_BUILD_BENCH=OFF \
    -DRILO_SIP_AUTH_KEY="$RILO_SIP_AUTH_KEY" \
  && as_user cmake --build "$build" --parallel; } > "$build_log" 2>&1; then
  tail -n 40 "$build_log"
  echo
  echo "The build failed; its whole output is in $build_log."
  exit 1
fi

# The service on the hosts the configuration library was built with: the XMPP host of the
# demo accounts' group, the web hosts, the main site and the SIP hosts; its authorisation service
# with the cipher key and digest constant the client was built with.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
hosts=(--xmpp-host "$(cache_value RILO_CONFIG_IMS_HOST_1)"
  --web-host "$(cache_value RILO_CONFIG_WEB_HOST_A)"
  --web-host "$(cache_value RILO_CONFIG_WEB_HOST_B)"
  --web-host "$(cache_value RILO_CONFIG_MAIN_SITE_HOST)"
  --sip-host "$(cache_value RILO_CONFIG_SIP_PROXY_HOST)"
  --sip-host "$(cache_value RILO_CONFIG_SIP_TUNNEL_HOST)"
  --sip-auth-key "$(cache_value RILO_SIP_AUTH_KEY)"
  --sip-auth-digest-constant "$(cache_value RILO_SIP_AUTH_DIGEST_CONSTANT)")
script="$root/service/local_service.py"
read -r jid password < <("$script" accounts "${hosts[@]}")
service=("$script" run --run-dir "$build/service" "${hosts[@]}")
[ -z "$run_user" ] || service+=(--run-as "$run_user")
client="$build/program/Rilomain"

if [ ! -x "$client" ]; then
  echo
  echo "The client program is not built yet: only the local service runs. Press Ctrl-C to stop it."
  echo
  exec "${service[@]}"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): the client runs off screen."
  export QT_QPA_PLATFORM=offscreen
fi

# The launcher starts the client without arguments, so it cannot log the demo account in:
# the client is started directly with the account on its command line, while the service's
# script holds the launcher's named objects as the launcher does (the client refuses to run
# without them). The script waits until no client is left, ends what the client left behind
# (the update downloader) and stops the service.
echo
echo "Starting the client logged in as $jid${run_user:+, as the user $run_user} (Ctrl-C stops the client and the service)."
echo
exec "${service[@]}" --as-launcher -- "$client" -j "$jid" -p "$password"

#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Packages already installed are left alone, so a second run costs nothing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git
  # libraries
  qt6-base-dev qt6-multimedia-dev libbcg729-dev
  # the video coder's header (the library itself is loaded at run time)
  libxvidcore-dev
  zlib1g-dev libssl-dev libcurl4-openssl-dev
  # the SIP user agent of the call-agent control; ZIP packages of the updater
  liblinphone-dev libminizip-dev
  # the command that signs releases (tools/sign_release.sh)
  openssl
  # the embedded browser of the web pane and the web page window
  qt6-webengine-dev
  # the X server's idle time (auto-away)
  libxss-dev
  # the Chinese texts of the user interface
  fonts-wqy-microhei
  # Qt's own texts (the buttons of its dialogs) in the language of the preference "locale"
  qt6-translations-l10n
  # the sound server's volume control
  pulseaudio-utils
  # outside peers started by the tests
  python3 python3-slixmpp prosody dante-server microsocks tinyproxy-bin
  # the SIP registrar and the far end of calls
  kamailio baresip
  # the run command hands the display's cookie to the user it runs the client as
  xauth
  # the cipher of the SIP authorisation service (service/sip_auth_server.py)
  python3-cryptography
  # tests and benchmarks; valgrind checks the widget programs where the sanitizers see nothing
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # speech made at test time, and a sound server started by the tests
  espeak-ng sox pulseaudio
  # benchmarks under a display server: the cold start runs the client under Xvfb and watches
  # its windows map through Xlib
  xvfb libx11-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

  # The tests and the run command start servers of their own: the system services that these
  # packages bring are switched off again, so installing them leaves nothing running on the host.
  declare -A service_of=([prosody]=prosody [dante-server]=danted [kamailio]=kamailio)
  for package in "${missing[@]}"; do
    service="${service_of[$package]:-}"
    [ -n "$service" ] || continue
    if command -v systemctl >/dev/null; then
      $sudo systemctl disable --now "$service" >/dev/null 2>&1 || $sudo systemctl disable "$service" >/dev/null 2>&1 || true
    fi
    if command -v service >/dev/null; then
      $sudo service "$service" stop >/dev/null 2>&1 || true
    fi
  done
fi

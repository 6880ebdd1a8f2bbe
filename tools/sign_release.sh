#!/usr/bin/env bash
# Signs the files of a release (the packages "v1.rilo" and "v2.rilo", the launcher "Rilo") with
# an Ed25519 private key: each FILE gets FILE.sig beside it, which the update server publishes
# with it. The programs install or run a downloaded file only when its signature verifies
# against the public key they were built with (the CMake cache variable RILO_RELEASE_PUBLIC_KEY).
#
#   tools/sign_release.sh [--version N] PRIVATE-KEY.pem FILE...
#   tools/sign_release.sh --public-key PRIVATE-KEY.pem   (prints the key's value for the build)
#
# With --version N the signature binds the version too: it covers the file's bytes followed by
# "\nversion N", and FILE.sig has the line "version N" after the signature. The launcher "Rilo"
# is taken only with such a signature, for the launcher version the version file announces.
set -euo pipefail

usage() {
  echo "usage: $0 [--version N] PRIVATE-KEY.pem FILE... | $0 --public-key PRIVATE-KEY.pem" >&2
  exit 2
}

# The raw 32-byte public key is the end of its DER form.
public_key() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0; }

version=""
if [ "${1:-}" = "--version" ]; then
  [[ "${2:-}" =~ ^(0|[1-9][0-9]{0,8})$ ]] || { echo "$0: the version is a decimal number" >&2; exit 2; }
  version="$2"
  shift 2
fi
[ $# -ge 2 ] || usage
if [ "$1" = "--public-key" ]; then
  public_key "$2"
  echo
  exit 0
fi

key="$1"
shift
openssl pkey -in "$key" -noout 2>/dev/null || { echo "$0: $key is no private key" >&2; exit 1; }
for file in "$@"; do
  [ -f "$file" ] || { echo "$0: $file is no file" >&2; exit 1; }
  if [ -n "$version" ]; then
    message="$(mktemp)"
    { cat "$file"; printf '\nversion %s' "$version"; } >"$message"
    signature="$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$message" | base64 -w0)"
    rm -f "$message"
    printf '%s\nversion %s\n' "$signature" "$version" >"$file.sig.tmp"
  else
    signature="$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$file" | base64 -w0)"
    printf '%s\n' "$signature" >"$file.sig.tmp"
  fi
  mv -f "$file.sig.tmp" "$file.sig"
  echo "$file.sig"
done

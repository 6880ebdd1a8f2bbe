#!/bin/sh
# Makes the built-in event sounds of resources/Wave/ with sox: short, soft sine tones with
# fades, 22,050 Hz 16-bit mono. Run again after changing a tone; the output is committed.
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/resources/Wave"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# tone FILE SECONDS FREQUENCY... : the frequencies sound together, faded in and out.
tone() {
    file="$1"; length="$2"; shift 2
    set -- $(for f in "$@"; do printf 'sine %s ' "$f"; done)
    sox -D -n -r 22050 -c 1 -b 16 "$file" synth "$length" "$@" remix - gain -n -6 \
        fade q 0.01 "$length" "$(awk "BEGIN { print $length / 2 }")"
}
# join OUTPUT PIECE... : the pieces one after the other.
join() {
    output="$1"; shift
    sox -D "$@" "$output"
}
silence() {
    sox -D -n -r 22050 -c 1 -b 16 "$1" trim 0 "$2"
}

# A message: two rising notes.
tone "$work/m1.wav" 0.12 784
tone "$work/m2.wav" 0.22 1175
join "$out/MessageSound.wav" "$work/m1.wav" "$work/m2.wav"

# A system notice: one soft bell-like note with its octave.
tone "$out/SystemSound.wav" 0.35 880 1760

# A call: two short rings of a two-tone chord.
tone "$work/r.wav" 0.4 440 554
silence "$work/s.wav" 0.2
join "$out/CalledSound.wav" "$work/r.wav" "$work/s.wav" "$work/r.wav"

# A hang-up: two falling notes.
tone "$work/h1.wav" 0.15 660
tone "$work/h2.wav" 0.3 440
join "$out/HangUp.wav" "$work/h1.wav" "$work/h2.wav"

# A phone call's ring-back while it is set up: two long rings of the dialling tone, 450 Hz.
tone "$work/p.wav" 1.0 450
silence "$work/ps.wav" 2.0
join "$out/PhonePrev.wav" "$work/p.wav" "$work/ps.wav" "$work/p.wav" "$work/ps.wav"

# A phone call's end is near: three short high beeps.
tone "$work/e.wav" 0.15 1000
silence "$work/es.wav" 0.15
join "$out/PhoneEnd.wav" "$work/e.wav" "$work/es.wav" "$work/e.wav" "$work/es.wav" "$work/e.wav"

# A voice chat being placed: two soft rings of a lower chord while the peer is asked.
tone "$work/c.wav" 0.5 392 494
silence "$work/cs.wav" 0.5
join "$out/call.wav" "$work/c.wav" "$work/cs.wav" "$work/c.wav"

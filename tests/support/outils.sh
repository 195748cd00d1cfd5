# Helpers of the shell tests, sourced by them.

# A test's verdict: faute notes a failure (the test then exits with echec),
# ok a check passed; saute skips the whole test with its reason (status 77,
# which CTest counts as skipped).
echec=0
faute() { echo "FAIL: $*"; echec=1; }
ok() { echo "ok: $*"; }
saute() { echo "SKIP: $*"; exit 77; }

# Starts the loopback HTTP server of the tests on DIR for LIFE seconds, in
# the background, with the server's further OPTIONS (--tls CERT KEY...);
# sets serveur (its process) and adresse (its base address, http://).
serveur_http() { # DIR LIFE [OPTIONS...]
  local port
  port=$(mktemp)
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/serveur_http.py" --dossier "$1" --vie "$2" "${@:3}" >"$port" &
  serveur=$!
  for _ in $(seq 100); do
    grep -q '^PORT ' "$port" 2>/dev/null && break
    sleep 0.1
  done
  adresse="http://127.0.0.1:$(sed -n 's/^PORT //p' "$port")"
  rm -f "$port"
}

# Whether /proc can be mounted here, as debootstrap, piuparts and a booted
# root need (not in an unprivileged container).
proc_montable() {
  local essai
  essai=$(mktemp -d)
  if mount -t proc proc "$essai" 2>/dev/null; then
    umount "$essai"
    rmdir "$essai"
    return 0
  fi
  rmdir "$essai"
  return 1
}

# The arguments of a test of the guide, SOURCE_DIR VELORINE_EXE: sets
# source_dir, exe (an absolute path), guide and enreg (the record writer).
arguments_guide() { # SOURCE_DIR VELORINE_EXE
  source_dir=$1
  exe=$(realpath "$2")
  guide=$source_dir/docs/guide.md
  enreg=$source_dir/scripts/enreg.py
}

# The indented blocks of a chapter of the guide, one file each: DIR/bloc.1,
# DIR/bloc.2... in their order, a blank line inside a block kept. TITLE is
# the chapter's heading line exactly ("## Title", "### Title"); the chapter
# runs to the next heading of its level or above.
blocs_guide() { # GUIDE TITLE DIR
  rm -f "$3"/bloc.*
  awk -v titre="$2" -v dossier="$3" '
    BEGIN { niveau = index(titre, " ") - 1 }
    /^#+ / {
      if ($0 == titre) { dans = 1; next }
      if (dans && index($0, " ") - 1 <= niveau) dans = 0
    }
    !dans { next }
    /^    / { if (!bloc) { n++; bloc = 1 } print substr($0, 5) > (dossier "/bloc." n); next }
    /^$/ { if (bloc) print "" > (dossier "/bloc." n); next }
    { bloc = 0 }
  ' "$1"
}

# The first block of a chapter of the guide holding a line that matches
# PATTERN (an extended regular expression), on standard output; nothing
# when none does.
bloc_guide() { # GUIDE TITLE PATTERN
  local dossier f
  dossier=$(mktemp -d)
  blocs_guide "$1" "$2" "$dossier"
  for f in $(ls "$dossier"/bloc.* 2>/dev/null | sort -t. -k2 -n); do
    if grep -qE -- "$3" "$f"; then
      cat "$f"
      break
    fi
  done
  rm -rf "$dossier"
}

# Record N of a record file, as text (Windows-1252 read as UTF-8 output).
lireenreg() { # FILE N
  /usr/bin/python3 -c '
import sys
d = open(sys.argv[1], "rb").read()[(int(sys.argv[2]) - 1) * 128:][:128]
print(d[2:2 + d[0] + 256 * d[1]].decode("cp1252") if len(d) >= 2 else "")' "$1" "$2"
}

# A free TCP port on 127.0.0.1 (free when asked; the caller binds it soon).
port_libre() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

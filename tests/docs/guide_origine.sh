#!/usr/bin/env bash
# The guide's chapters on signing an update (the publisher's) and on checking
# the origin of files in a room, followed as written: every shell command of
# theirs runs, with real minisign keys, against a loopback HTTP server that
# serves the publisher's folder, on a product folder of the test's own and a
# configuration folder standing for /etc/velorine-maj. The machine with the
# key installs the signed list, refuses a forged file, a list for another
# channel, a replayed list, an expired one and a list signed with a revoked
# key, and --check says so.
# Usage: guide_origine.sh SOURCE_DIR VELORINE_EXE
set -uo pipefail
source=$(realpath "$1")
guide=$source/docs/guide.md
exe=$(realpath "$2")

if ! command -v minisign >/dev/null; then
  echo "SKIP: minisign is not installed (Debian package minisign)"
  exit 77
fi

echec=0
faute() { echo "FAIL: $*"; echec=1; }

travail=$(mktemp -d)
serveur=
nettoyer() {
  [ -n "$serveur" ] && kill "$serveur" 2>/dev/null && wait "$serveur" 2>/dev/null
  rm -rf "$travail"
}
trap nettoyer EXIT

# The indented lines of the two chapters, in order.
awk '
  /^### / { dans = ($0 == "### Signer une mise à jour (éditeur)" || $0 == "### Vérifier l'\''origine des fichiers dans une salle"); next }
  /^## / { dans = 0; next }
  dans && /^    / { print substr($0, 5) }
' "$guide" >"$travail/lignes"
[ -s "$travail/lignes" ] || { echo "FAIL: the guide's two chapters have no commands"; exit 1; }

# Every line is a command this test knows how to run, or output the guide
# shows (lines of velorine-maj's messages).
commandes=()
while IFS= read -r ligne; do
  case $ligne in
  "velorine-maj: "* | "Mise à jour impossible: "* | "Ouverture impossible: "*) ;;
  "apt install "* | "minisign "* | "sha256sum "* | "scripts/signer-liste "* | "install "* | "echo "* | "rm "* \
    | "velorine-maj "* | QT_LOGGING_RULES=*) commandes+=("$ligne") ;;
  *) faute "a line of the guide this test does not know: $ligne" ;;
  esac
done <"$travail/lignes"
commande() { # the first command of the chapters starting with $1
  local c
  for c in "${commandes[@]}"; do
    [[ $c == "$1"* ]] && { printf '%s\n' "$c"; return; }
  done
  faute "no command starting with: $1"
}
exemple=$(grep -E '^(velorine-maj: preuve|Mise à jour impossible: )' "$travail/lignes")

conf=$travail/conf
produit=$travail/velorine
editeur=$travail/publie
mkdir -p "$conf" "$produit/DONNEES" "$editeur/DONNEES"
export VELORINE_MAJ_CONF_DIR=$conf

# A command of the guide as it runs here: the configuration folder, the
# product folder, the published folder and the script stand for theirs.
lancer() { # DOSSIER COMMAND
  local c=$2
  c=${c//\/etc\/velorine-maj/$conf}
  c=${c//\/opt\/velorine/$produit}
  c=${c//\/chemin\/du\/dossier\/publie/$editeur}
  c=${c//scripts\/signer-liste/$source\/scripts\/signer-liste}
  c=${c//velorine-maj --unattended/$exe --product-dir $produit --unattended}
  (cd "$1" && bash -c "$c")
}

# The published folder, served over loopback.
/usr/bin/python3 "$source/tests/support/serveur_http.py" --dossier "$editeur" --vie 300 >"$travail/port" 2>&1 &
serveur=$!
for _ in $(seq 100); do grep -q '^PORT' "$travail/port" && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$travail/port")
[ -n "$port" ] || { echo "FAIL: the test's HTTP server did not start"; exit 1; }
url=http://127.0.0.1:$port
enreg() { python3 "$source/scripts/enreg.py" "$@"; }
printf 'Velorine 3\n' >"$editeur/VELORINE.EXE"
printf 'sons 3\n' >"$editeur/DONNEES/SONS.DAT"
enreg "$editeur/LISTE.MAJ" MAJQZ7INTERNET " 3" "$url/VELORINE.EXE" VELORINE.EXE " 3" "$url/DONNEES/SONS.DAT" 'DONNEES\SONS.DAT'
enreg "$produit/PARANET.LST" "" "" "" "" "" "" "$url/LISTE.MAJ"
niveau() { enreg "$produit/TEMPO.QZS" --at 24 "$1"; }
niveaulu() { python3 -c 'import sys; d=open(sys.argv[1],"rb").read()[23*128:24*128]; print(d[2:2+d[0]].decode())' "$produit/TEMPO.QZS"; }
niveau " 2"

# The packages: installed already (the test installs nothing).
read -r -a paquets <<<"$(commande "apt install")"
dpkg -s "${paquets[@]:2}" >/dev/null 2>&1 || faute "the guide's packages are not all installed: ${paquets[*]:2}"

# The publisher: the key pair, then the list signed by hand.
lancer "$editeur" "$(commande "minisign -G")" >/dev/null || faute "minisign -G failed"
lancer "$editeur" "$(commande "sha256sum LISTE.MAJ")" || faute "sha256sum of the list failed"
lancer "$editeur" "$(commande "minisign -S")" || faute "minisign -S failed"
grep -q '^trusted comment: produit=velorine canal=principal version=[0-9]* expire=[0-9-]*$' \
  "$editeur/LISTE.MAJ.sha256.minisig" || faute "the signature's trusted comment: $(sed -n 3p "$editeur/LISTE.MAJ.sha256.minisig")"
cp "$editeur/LISTE.MAJ.sha256" "$travail/ancien.sha256"
cp "$editeur/LISTE.MAJ.sha256.minisig" "$travail/ancien.minisig"
lancer "$editeur" "$(commande "sha256sum -c")" >/dev/null || faute "sha256sum -c failed"
lancer "$editeur" "$(commande "minisign -V")" >/dev/null || faute "minisign -V failed"

# The room: the key in the configuration folder; the update proven.
lancer "$editeur" "$(commande "install -m 644 VELORINE.PUB")" || faute "install of the key failed"
auto=$(commande "velorine-maj --unattended --auto --verbose")
verifier=$(commande "velorine-maj --unattended --check")
sortie=$(lancer "$travail" "$auto" 2>&1) || faute "the signed update failed: $sortie"
[ "$(niveaulu)" = " 3" ] || faute "level after the signed update: $(niveaulu)"
[ -s "$produit/.velorine-origine" ] || faute "the version accepted was not retained"
sortie=$(lancer "$travail" "$verifier" 2>&1)
[ $? -eq 0 ] && grep -q "^origine : liste prouvée (version [0-9]*, canal principal, valable jusqu'au" <<<"$sortie" \
  || faute "--check with the key: $sortie"

# A file forged on the way: the guide's example, word for word.
niveau " 2"
printf 'Velorine 3, contrefait\n' >"$editeur/VELORINE.EXE"
sortie=$(lancer "$travail" "$auto" 2>&1)
[ $? -eq 1 ] && grep -qxF -- "$(head -1 <<<"$exemple")" <<<"$sortie" \
  && [ "$(tail -1 <<<"$sortie")" = "$(tail -1 <<<"$exemple")" ] || faute "a forged file: $sortie"
[ "$(niveaulu)" = " 2" ] || faute "level after a forged file: $(niveaulu)"
sortie=$(lancer "$travail" "$(commande "QT_LOGGING_RULES")" 2>&1)
grep -q "preuve d'origine : empreinte : VELORINE.EXE ne correspond pas au manifeste" <<<"$sortie" \
  || faute "the logging category velorine.preuve: $sortie"
printf 'Velorine 3\n' >"$editeur/VELORINE.EXE"

# Signed again by the script, a second later: a newer version.
sleep 1
lancer "$editeur" "$(commande "scripts/signer-liste")" >/dev/null || faute "signer-liste failed"
sortie=$(lancer "$travail" "$auto" 2>&1) || faute "the list signed by signer-liste: $sortie"

# Another channel: refused; back to the main one.
lancer "$travail" "$(commande "echo beta")" || faute "echo beta failed"
niveau " 2"
sortie=$(lancer "$travail" "$auto" 2>&1)
[ $? -eq 1 ] && grep -q "ce poste suit le canal « beta »" <<<"$sortie" || faute "a list of another channel: $sortie"
rm "$conf/canal"

# The list signed first, served again: a replay.
cp "$travail/ancien.sha256" "$editeur/LISTE.MAJ.sha256"
cp "$travail/ancien.minisig" "$editeur/LISTE.MAJ.sha256.minisig"
sortie=$(lancer "$travail" "$auto" 2>&1)
[ $? -eq 1 ] && grep -q "plus ancienne que la version" <<<"$sortie" || faute "a replayed list: $sortie"
# Until the school resets the version accepted.
lancer "$travail" "$(commande "rm -f /opt/velorine/.velorine-origine")" || faute "rm of the version failed"
[ -e "$produit/.velorine-origine" ] && faute "the version accepted is still there"
sortie=$(lancer "$travail" "$auto" 2>&1) || faute "the replayed list after the reset: $sortie"

# The publisher forgets to sign again: the list expires.
(cd "$editeur" && minisign -S -s velorine.key -m LISTE.MAJ.sha256 \
  -t "produit=velorine version=$(date +%s) expire=$(date -u -d -1day +%F)") >/dev/null
sortie=$(lancer "$travail" "$verifier" 2>&1)
[ $? -eq 1 ] && grep -q "liste périmée depuis le $(date -u +%F)" <<<"$sortie" || faute "--check of an expired list: $sortie"

# A new key: the old one is revoked by replacing the file. A list signed
# with the old one is refused; one signed with the new one is taken.
lancer "$editeur" "$(commande "scripts/signer-liste")" >/dev/null || faute "signer-liste failed"
mkdir "$travail/nouvelle"
(cd "$travail/nouvelle" && minisign -G -W -p VELORINE.PUB -s velorine.key >/dev/null) || faute "a new key"
lancer "$travail/nouvelle" "$(commande "install -m 644 VELORINE.PUB")" || faute "install of the new key failed"
niveau " 2"
sortie=$(lancer "$travail" "$auto" 2>&1)
[ $? -eq 1 ] && grep -q "signature : faite par une autre clé que la clé publique" <<<"$sortie" \
  || faute "a list signed with the revoked key: $sortie"
cp "$travail/nouvelle/velorine.key" "$editeur/velorine.key"
sleep 1
lancer "$editeur" "$(commande "scripts/signer-liste")" >/dev/null || faute "signer-liste with the new key failed"
sortie=$(lancer "$travail" "$auto" 2>&1) || faute "a list signed with the new key: $sortie"
[ "$(niveaulu)" = " 3" ] || faute "level after the new key: $(niveaulu)"

[ $echec -eq 0 ] && echo "OK: the guide's chapters on signing and on checking the origin, followed as written"
exit $echec

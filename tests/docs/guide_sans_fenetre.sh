#!/usr/bin/env bash
# The guide's chapters on unattended runs, followed as written against a
# loopback server: the commands of 'Mettre à jour par Internet' each update
# the product; every exit status of 'Sans fenêtre : les codes de sortie'
# comes in its case, with the message as a line TITLE: TEXT; '--check'
# prints the chapter's example as it stands, its 'nothing newer' line, its
# three statuses, and the supervision script answers each; 'Une seule mise
# à jour à la fois' gives its line and status 3 while a real run holds the
# lock, a --check still runs then, and a run killed with kill -9 leaves no
# lock behind. No publisher's key is configured.
# Usage: guide_sans_fenetre.sh SOURCE_DIR VELORINE_EXE
set -uo pipefail
. "$1/tests/support/outils.sh"
arguments_guide "$@"

travail=$(mktemp -d)
serveur=
tenant=
nettoyer() {
  [ -n "$tenant" ] && kill -9 "$tenant" 2>/dev/null
  [ -n "$serveur" ] && kill "$serveur" 2>/dev/null
  rm -rf "$travail"
}
trap nettoyer EXIT

# The guide's velorine-maj, with this machine's product folder and an empty
# configuration folder: proof of origin is off.
produit=$travail/produit
mkdir -p "$travail/bin" "$travail/conf" "$travail/web"
printf '#!/bin/sh\nexec "%s" --product-dir "%s" "$@"\n' "$exe" "$produit" >"$travail/bin/velorine-maj"
chmod 755 "$travail/bin/velorine-maj"
export PATH="$travail/bin:$PATH" VELORINE_MAJ_CONF_DIR=$travail/conf
serveur_http "$travail/web" 120

# The product at a level, its list at the server's address (or ADDRESS).
poste() { # level [address]
  rm -rf "$produit"
  mkdir -p "$produit"
  "$enreg" "$produit/TEMPO.QZS" --at 24 " $1"
  "$enreg" "$produit/PARANET.LST" --at 7 "${2:-$adresse/LISTE.MAJ}"
}
niveau() { lireenreg "$produit/TEMPO.QZS" 24 | tr -d ' '; }
# The publisher's list: groups of level, address, name.
liste() { "$enreg" "$travail/web/LISTE.MAJ" MAJQZ7INTERNET "$@"; }
echo "leçon 3" >"$travail/web/L3.DAT"
liste " 3" "$adresse/L3.DAT" LECON3.DAT

# Mettre à jour par Internet: each command updates from level 2 to 3.
internet="## Mettre à jour par Internet"
commandes=$(bloc_guide "$guide" "$internet" "^velorine-maj ")
[ "$(grep -c '^velorine-maj ' <<<"$commandes")" -ge 4 ] || faute "the chapter '$internet' gives no commands"
while read -r commande; do
  poste 2
  sortie=$(bash -c "$commande" 2>&1)
  code=$?
  if [ $code -eq 0 ] && [ "$(niveau)" = 3 ] && [ -f "$produit/LECON3.DAT" ]; then
    ok "$commande"
  else
    faute "$commande ($code, level $(niveau)): $sortie"
  fi
  case "$commande" in
    *--verbose*) grep -q "^velorine-maj: $adresse/L3.DAT: HTTP/1.[01] 200" <<<"$sortie" \
                   || faute "--verbose gives no line for the transfer: $sortie" ;;
    *) [ "$sortie" = "Actualisation terminée.: Vous disposez maintenant de la version 3" ] \
         || faute "$commande said: $sortie" ;;
  esac
done <<<"$commandes"

# Sans fenêtre : les codes de sortie. Each status of the table, in its case.
codes="## Sans fenêtre : les codes de sortie"
table=$(awk -v titre="$codes" '/^#+ / { dans = ($0 == titre); next } dans && /^\| [0-9]+ \|/ { print $2 }' "$guide" | paste -sd' ')
[ "$table" = "0 1 2 3 4" ] || faute "the table of exit statuses gives '$table'; each needs its case here"
statut() { # expected command...
  local attendu=$1 code
  shift
  sortie=$("$@" 2>&1)
  code=$?
  [ $code -eq "$attendu" ] && ok "status $attendu: $*" || faute "status $code instead of $attendu: $*: $sortie"
}
poste 2
statut 0 velorine-maj --unattended --auto
statut 0 velorine-maj --unattended --auto # already up to date
[ "$sortie" = "Pas d'actualisation: Vous disposez déjà de la dernière version en date." ] \
  || faute "an up-to-date run said: $sortie"
poste 2 "http://127.0.0.1:$(port_libre)/LISTE.MAJ"
statut 1 velorine-maj --unattended --auto
[ "$sortie" = "Ouverture impossible: Téléchargement impossible" ] || faute "a failed run said: $sortie"
statut 2 velorine-maj --unattended --autp
[[ "$sortie" == "velorine-maj : "* ]] || faute "a command-line error does not begin with 'velorine-maj :': $sortie"
poste 2
bash -c "exec -a '$produit/VELORINE.EXE' sleep 10" &
ouvert=$!
sleep 0.5
statut 4 velorine-maj --unattended --auto
[ -e "$produit/LECON3.DAT" ] && faute "a run replaced files while Velorine was open"
kill "$ouvert" 2>/dev/null
wait "$ouvert" 2>/dev/null

# Vérifier sans rien changer : --check. The chapter's example, as it
# stands: its list served here, the machine at its current level.
verifier="## Vérifier sans rien changer : --check"
commande=$(bloc_guide "$guide" "$verifier" "^velorine-maj --unattended --check$")
exemple=$(bloc_guide "$guide" "$verifier" "^niveau actuel : ")
[ -n "$commande" ] && [ -n "$exemple" ] || faute "the chapter '$verifier' lost its command or its example"
groupes=()
while IFS=$'\t' read -r n ou nom; do
  groupes+=(" $n" "$ou" "$nom")
done < <(grep -P '^-?\d+\t' <<<"$exemple")
liste "${groupes[@]}"
poste "$(sed -n 's/^niveau actuel : //p' <<<"$exemple")"
sortie=$(bash -c "$commande" 2>"$travail/erreur")
code=$?
[ $code -eq 10 ] && [ "$sortie" = "$exemple" ] && [ ! -s "$travail/erreur" ] \
  && ok "--check prints the guide's example" || faute "--check ($code): $sortie $(cat "$travail/erreur")"
[ -e "$produit/LISTE.MAJ" ] && faute "--check wrote LISTE.MAJ"
# A machine above the list: nothing newer is offered, as the guide says.
rien=$(awk -v titre="$verifier" '/^#+ / { dans = ($0 == titre); next } dans' "$guide" | tr '\n' ' ' |
         grep -o "\`niveau proposé : aucun plus *récent (la liste s'arrête au niveau [0-9]*)\`" | tr -d '\`' | tr -s ' ')
[ -n "$rien" ] || faute "the chapter '$verifier' no longer says what a machine above the list gets"
poste $(($(sed 's/.*niveau \([0-9]*\))/\1/' <<<"$rien") + 1))
liste " $(sed 's/.*niveau \([0-9]*\))/\1/' <<<"$rien")" "$adresse/L3.DAT" LECON3.DAT
sortie=$(bash -c "$commande" 2>&1)
code=$?
[ $code -eq 0 ] && grep -qxF "$rien" <<<"$sortie" && ok "--check above the list: $rien" \
  || faute "--check above the list ($code): $sortie"
# The statuses of the chapter's table, and the supervision script's answer
# to each (a Nagios plugin: 0 OK, 1 WARNING, 2 CRITICAL).
table=$(awk -v titre="$verifier" '/^#+ / { dans = ($0 == titre); next } dans && /^\| [0-9]+ \|/ { print $2 }' "$guide" | paste -sd' ')
[ "$table" = "0 10 1" ] || faute "the table of --check's statuses gives '$table'"
script=$(bloc_guide "$guide" "$verifier" "^case ")
for cas in "0 0 OK" "10 1 WARNING" "1 2 CRITICAL"; do
  read -r attendu nagios mot <<<"$cas"
  case $attendu in
    0) poste 3 ;;
    10) poste 2 ;;
    1) poste 2 "http://127.0.0.1:$(port_libre)/LISTE.MAJ" ;;
  esac
  liste " 3" "$adresse/L3.DAT" LECON3.DAT
  statut "$attendu" bash -c "$commande"
  sortie=$(bash -c "$script" 2>/dev/null)
  code=$?
  [ $code -eq "$nagios" ] && [[ "$sortie" == "$mot - "* ]] && ok "the supervision script: $sortie" \
    || faute "the supervision script for status $attendu ($code): $sortie"
done

# Une seule mise à jour à la fois. A real run holds the lock, stalled on a
# file the server never ends.
seule="## Une seule mise à jour à la fois"
ligne=$(bloc_guide "$guide" "$seule" "^Mise à jour impossible: ")
[ -n "$ligne" ] || faute "the chapter '$seule' lost its line"
poste 2
liste " 3" "$adresse/bloque/100" LECON3.DAT
velorine-maj --unattended --auto --timeout 60 >/dev/null 2>&1 &
tenant=$!
for _ in $(seq 100); do
  flock -n "$produit" true || break
  sleep 0.1
done
statut 3 velorine-maj --unattended --auto
[ "$sortie" = "$ligne" ] && ok "the guide's line" || faute "a second run said: $sortie"
statut 10 velorine-maj --unattended --check # the check takes no lock
kill -9 "$tenant"
wait "$tenant" 2>/dev/null
tenant=
liste " 3" "$adresse/L3.DAT" LECON3.DAT
statut 0 velorine-maj --unattended --auto # no lock to remove by hand
[ "$(niveau)" = 3 ] || faute "after kill -9 the next run did not update"

[ $echec -eq 0 ] && echo "OK: the guide's unattended runs, exit statuses, --check and lock, as written"
exit $echec

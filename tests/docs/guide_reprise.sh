#!/usr/bin/env bash
# The guide's chapter on a large file cut off, followed as written against a
# loopback server that resets the first transfer half-way: the run fails,
# the old file and the level stay, the part received lies under the names
# the guide gives and its find command lists them; the next run asks for
# the rest only, its --verbose line has the guide's form (206 and the bytes
# of the rest), and the file is whole, with nothing left for find.
# Usage: guide_reprise.sh SOURCE_DIR VELORINE_EXE
set -uo pipefail
. "$1/tests/support/outils.sh"
arguments_guide "$@"
chapitre="### Un gros fichier interrompu reprend où il s'était arrêté"

t=$(mktemp -d)
serveur=
trap '[ -n "$serveur" ] && kill "$serveur" 2>/dev/null; rm -rf "$t"' EXIT
export VELORINE_MAJ_CONF_DIR=$t/conf
produit=$t/opt/velorine
mkdir -p "$t/conf" "$t/web" "$produit"
serveur_http "$t/web" 60

# The chapter's file, over 1 MiB, served with its validators; the first
# request is reset half-way.
noms=$(bloc_guide "$guide" "$chapitre" "velorine-partiel$")
fichier=$(head -n 1 <<<"$noms" | sed 's|.*/\.\(.*\)\.velorine-partiel$|\1|')
[ -n "$fichier" ] || { echo "FAIL: the chapter names no partial file"; exit 1; }
head -c $((3 * 1024 * 1024 + 17)) /dev/urandom >"$t/web/$fichier"
echo "ancien" >"$produit/$fichier"
"$enreg" "$produit/TEMPO.QZS" --at 24 " 2"
"$enreg" "$produit/PARANET.LST" --at 7 "$adresse/LISTE.MAJ"
"$enreg" "$t/web/LISTE.MAJ" MAJQZ7INTERNET " 3" "$adresse/coupeunefois/$fichier" "$fichier"
ici() { sed "s|/opt/velorine|$produit|g"; }

sortie=$("$exe" --product-dir "$produit" --unattended --auto 2>&1)
code=$?
[ $code -eq 1 ] && [ "$sortie" = "Mise à jour impossible: Téléchargement impossible" ] || faute "the cut run ($code): $sortie"
[ "$(cat "$produit/$fichier")" = ancien ] && [ "$(lireenreg "$produit/TEMPO.QZS" 24)" = " 2" ] \
  && ok "the old $fichier and the level stay" || faute "the cut run changed $fichier or the level"

# The names the guide gives, as its find command lists them.
recherche=$(bloc_guide "$guide" "$chapitre" "^find ")
trouves=$(bash -c "$(ici <<<"$recherche")" | sort)
[ "$trouves" = "$(ici <<<"$noms" | sort)" ] && ok "$recherche lists the guide's two names" \
  || faute "$recherche gave: $trouves"
recu=$(stat -c %s "$produit/.$fichier.velorine-partiel" 2>/dev/null || echo 0)
[ "$recu" -gt 0 ] || faute "nothing of the file was kept"

# The next run asks for the rest only; its line has the guide's form.
modele=$(bloc_guide "$guide" "$chapitre" "^velorine-maj: .* 206, ")
sortie=$("$exe" --product-dir "$produit" --unattended --auto --verbose 2>&1)
code=$?
reste=$(($(stat -c %s "$t/web/$fichier") - recu))
prefixe=$(sed -E "s|^velorine-maj: [^ ]*/$fichier: HTTP/1.1 206, [0-9]+ octets, .*|velorine-maj: $adresse/coupeunefois/$fichier: HTTP/1.[01] 206, $reste octets, |" <<<"$modele")
[ "$prefixe" != "$modele" ] || faute "the guide's line changed form: $modele"
grep -qE "^${prefixe//./\\.}" <<<"$sortie" && ok "the resume line: $(grep ' 206, ' <<<"$sortie")" \
  || faute "no line '$prefixe' in: $sortie"
[ $code -eq 0 ] && cmp -s "$t/web/$fichier" "$produit/$fichier" && [ "$(lireenreg "$produit/TEMPO.QZS" 24)" = " 3" ] \
  && ok "$fichier whole, level 3" || faute "after the resume ($code): $sortie"
[ -z "$(bash -c "$(ici <<<"$recherche")")" ] || faute "partial files remain after the resume"

[ $echec -eq 0 ] && echo "OK: the guide's resume of a large file, as written"
exit $echec

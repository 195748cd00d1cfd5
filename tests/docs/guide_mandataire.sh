#!/usr/bin/env bash
# The guide's chapter 'Serveur mandataire (proxy) et certificats', followed
# as written with real parts on loopback: a squid proxy, the publisher's
# HTTP, HTTPS and FTP servers, and a school's authority made with openssl.
# - The chapter's variables (the school's proxy standing for squid here)
#   send the list and its files through the proxy over http, https (a
#   CONNECT tunnel) and ftp, and not a list at an address of no_proxy; the
#   publisher's name is known to the proxy alone, so a fetch that passed it
#   by could not even find the server. Without ftp_proxy, FTP goes direct.
# - The service's drop-in sets the same proxies.
# - A server of the school's authority is refused, with the reason under
#   --verbose; trusted once the authority is added to the system as the
#   chapter says (in a mount namespace of this test: the machine's store is
#   left alone), or named by SSL_CERT_FILE, CURL_CA_BUNDLE or SSL_CERT_DIR.
# - curl -v on the list's address answers.
# Usage: guide_mandataire.sh SOURCE_DIR VELORINE_EXE UNIT_DIR
set -uo pipefail
. "$1/tests/support/outils.sh"
arguments_guide "$@"
unites=$3
chapitre="## Serveur mandataire (proxy) et certificats"

for outil in squid openssl curl; do
  command -v "$outil" >/dev/null || saute "$outil is not installed (packages squid, openssl, curl)"
done
[ "$(id -u)" -eq 0 ] || saute "needs root for squid's user and a mount namespace"

travail=$(mktemp -d)
chmod 755 "$travail"
serveurs=()
mandataire=
nettoyer() {
  [ -n "$mandataire" ] && kill "$mandataire" 2>/dev/null && wait "$mandataire" 2>/dev/null
  for s in "${serveurs[@]}"; do kill "$s" 2>/dev/null; done
  rm -rf "$travail"
}
trap nettoyer EXIT

# The school's authority and the publisher's server certificate, signed by
# it, for the name the proxy knows and for 127.0.0.1.
certs=$travail/certs
mkdir "$certs"
(
  cd "$certs" &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout autorite.key \
      -out autorite-ecole.crt -days 2 -subj "/CN=Autorite de l'ecole" &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout serveur.key -out serveur.csr \
      -subj "/CN=maj.editeur.test" &&
    printf 'subjectAltName=DNS:maj.editeur.test,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext &&
    openssl x509 -req -in serveur.csr -CA autorite-ecole.crt -CAkey autorite.key -CAcreateserial \
      -out serveur.crt -days 2 -extfile ext
) >"$travail/openssl.log" 2>&1 || { cat "$travail/openssl.log"; echo "FAIL: openssl"; exit 1; }

# The publisher: one folder served over http, https and ftp; a list for each.
web=$travail/web
mkdir "$web"
echo "leçon 3" >"$web/L3.DAT"
serveur_http "$web" 120
serveurs+=("$serveur")
port_http=${adresse##*:}
serveur_http "$web" 120 --tls "$certs/serveur.crt" "$certs/serveur.key"
serveurs+=("$serveur")
port_https=${adresse##*:}
/usr/bin/python3 "$source_dir/tests/support/serveur_ftp.py" --dossier "$web" --vie 120 >"$travail/ftp.port" &
serveurs+=($!)
for _ in $(seq 100); do grep -q '^PORT ' "$travail/ftp.port" && break; sleep 0.1; done
port_ftp=$(sed -n 's/^PORT //p' "$travail/ftp.port")
declare -A publie=(
  [http]="http://maj.editeur.test:$port_http"
  [https]="https://maj.editeur.test:$port_https"
  [ftp]="ftp://maj.editeur.test:$port_ftp"
  [direct]="http://127.0.0.1:$port_http"
)
for s in "${!publie[@]}"; do
  "$enreg" "$web/LISTE-$s.MAJ" MAJQZ7INTERNET " 3" "${publie[$s]}/L3.DAT" LECON3.DAT
done

# The school's proxy: squid on loopback, the one that knows the publisher's
# name. Its log tells what passed through it.
proxy=$travail/squid
mkdir "$proxy"
chown proxy "$proxy" 2>/dev/null || chmod 777 "$proxy"
port_proxy=$(port_libre)
echo "127.0.0.1 maj.editeur.test" >"$proxy/hosts"
cat >"$proxy/squid.conf" <<FIN
http_port 127.0.0.1:$port_proxy
pid_filename $proxy/squid.pid
access_log stdio:$proxy/access.log buffer-size=0KB
cache_log $proxy/cache.log
cache_store_log none
cache deny all
hosts_file $proxy/hosts
dns_nameservers 127.0.0.1
http_access allow localhost
http_access deny all
shutdown_lifetime 0 seconds
FIN
timeout 150 squid -N -f "$proxy/squid.conf" >"$proxy/sortie" 2>&1 &
mandataire=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port_proxy") 2>/dev/null && break
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port_proxy") 2>/dev/null \
  || { tail -n 20 "$proxy/cache.log" "$proxy/sortie"; saute "squid does not start here"; }

# The chapter's variables, for this school: its proxy is squid.
variables=$(bloc_guide "$guide" "$chapitre" "^http_proxy=")
[ -n "$variables" ] || faute "the chapter gives no proxy variables"
variables=${variables//proxy.ecole.lan:3128/127.0.0.1:$port_proxy}
declare -A guide_var=()
while IFS='=' read -r nom valeur; do
  [ -n "$nom" ] && guide_var[$nom]=$valeur
done <<<"$variables"
for nom in http_proxy https_proxy ftp_proxy no_proxy; do
  [ -n "${guide_var[$nom]:-}" ] || faute "the chapter does not set $nom"
done

produit=$travail/produit
mkdir "$travail/conf"
export VELORINE_MAJ_CONF_DIR=$travail/conf
poste() { # list
  rm -rf "$produit"
  mkdir -p "$produit"
  "$enreg" "$produit/TEMPO.QZS" --at 24 " 2"
  "$enreg" "$produit/PARANET.LST" --at 7 "$1"
}
# An unattended run with the chapter's variables, and the environment of
# ENV... on top; sets sortie, returns the run's status.
maj() { # list [ENV...]
  poste "$1"
  sortie=$(env -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY -u all_proxy "${@:2}" \
             "$exe" --product-dir "$produit" --unattended --auto --verbose --timeout 20 2>&1)
}
passe() { grep -c -- "$1" "$proxy/access.log" 2>/dev/null || true; }
avec=()
for nom in "${!guide_var[@]}"; do avec+=("$nom=${guide_var[$nom]}"); done

for s in http https ftp; do
  eval "port=\$port_$s"
  avant=$(passe "maj.editeur.test:$port")
  if maj "${publie[$s]}/LISTE-$s.MAJ" "${avec[@]}" SSL_CERT_FILE="$certs/autorite-ecole.crt" \
     && [ -f "$produit/LECON3.DAT" ]; then
    ok "$s through the proxy"
  else
    faute "$s through the proxy: $sortie"
  fi
  # The list and its file: two requests, or one tunnel that carried both.
  # squid logs a request once it has ended.
  attendu=$((avant + 2))
  [ $s = https ] && attendu=$((avant + 1))
  for _ in $(seq 50); do
    [ "$(passe "maj.editeur.test:$port")" -ge $attendu ] && break
    sleep 0.1
  done
  [ "$(passe "maj.editeur.test:$port")" -ge $attendu ] || faute "the list and its file did not pass the proxy over $s"
done
grep -q "CONNECT maj.editeur.test:$port_https" "$proxy/access.log" || faute "https did not pass as a tunnel"
avant=$(wc -l <"$proxy/access.log")
maj "${publie[direct]}/LISTE-direct.MAJ" "${avec[@]}" && [ -f "$produit/LECON3.DAT" ] || faute "no_proxy: $sortie"
sleep 0.5
[ "$(wc -l <"$proxy/access.log")" -eq "$avant" ] && ok "an address of no_proxy goes direct" \
  || faute "an address of no_proxy passed the proxy"
# Without ftp_proxy, FTP goes to the server itself, which no name reaches
# but through the proxy.
sans=()
for v in "${avec[@]}"; do [[ $v == ftp_proxy=* ]] || sans+=("$v"); done
maj "${publie[ftp]}/LISTE-ftp.MAJ" "${sans[@]}" && faute "FTP without ftp_proxy went through the proxy"
[ "$(tail -n 1 <<<"$sortie")" = "Ouverture impossible: Téléchargement impossible" ] \
  && ok "without ftp_proxy, FTP goes direct" || faute "FTP without ftp_proxy: $sortie"

# The nightly service's drop-in: systemd reads it, and it names the
# chapter's proxies.
depot=$(bloc_guide "$guide" "$chapitre" "^Environment=")
environnement=$(sed -n 's/^Environment=//p' <<<"$depot")
read -r -a paires <<<"$environnement"
for paire in "${paires[@]}"; do
  paire=${paire//proxy.ecole.lan:3128/127.0.0.1:$port_proxy}
  [ "${guide_var[${paire%%=*}]:-}" = "${paire#*=}" ] || faute "the drop-in sets $paire, not the chapter's value"
done
[ ${#paires[@]} -eq 3 ] || faute "the drop-in sets ${#paires[@]} variables: $environnement"
if command -v systemd-analyze >/dev/null && [ -f "$unites/velorine-maj.service" ]; then
  mkdir -p "$travail/unites/velorine-maj.service.d"
  sed "s|^ExecStart=[^ ]*|ExecStart=$exe|" "$unites/velorine-maj.service" >"$travail/unites/velorine-maj.service"
  printf '%s\n' "$depot" >"$travail/unites/velorine-maj.service.d/override.conf"
  verif=$(cd "$travail/unites" && SYSTEMD_UNIT_PATH="$travail/unites:" SYSTEMD_LOG_LEVEL=notice \
            systemd-analyze verify --man=no velorine-maj.service 2>&1)
  if [ -n "$verif" ] && ! grep -q "System has not been booted\|Failed to connect to bus" <<<"$verif"; then
    faute "systemd-analyze verify with the drop-in: $verif"
  fi
fi

# Certificates. A server of the school's authority is refused, the reason
# under --verbose.
https_direct="https://127.0.0.1:$port_https"
"$enreg" "$web/LISTE-tls.MAJ" MAJQZ7INTERNET " 3" "$https_direct/L3.DAT" LECON3.DAT
if maj "$https_direct/LISTE-tls.MAJ" -u SSL_CERT_FILE -u CURL_CA_BUNDLE -u SSL_CERT_DIR; then
  faute "a server of an unknown authority was trusted"
elif grep -q "^velorine-maj: $https_direct/LISTE-tls.MAJ: .*certif" <<<"$sortie" \
     && [ "$(tail -n 1 <<<"$sortie")" = "Ouverture impossible: Téléchargement impossible" ]; then
  ok "an unknown authority is refused: $(grep -m 1 "LISTE-tls.MAJ: " <<<"$sortie")"
else
  faute "an unknown authority: $sortie"
fi
# Named for the program alone: a file, or a folder of certificates, which
# is found only once indexed as the chapter says.
mkdir "$travail/dossiercerts"
cp "$certs/autorite-ecole.crt" "$travail/dossiercerts/"
maj "$https_direct/LISTE-tls.MAJ" SSL_CERT_DIR="$travail/dossiercerts" \
  && faute "a folder of certificates was used without its index"
index=$(awk -v titre="$chapitre" '/^#+ / { dans = ($0 == titre); next } dans' "$guide" | tr '\n' ' ' |
          grep -o '`openssl rehash /chemin/dossier`' | tr -d '`')
[ -n "$index" ] || faute "the chapter does not say how to index a folder of certificates"
bash -c "${index//\/chemin\/dossier/$travail/dossiercerts}" || faute "$index"
for variable in SSL_CERT_FILE="$certs/autorite-ecole.crt" CURL_CA_BUNDLE="$certs/autorite-ecole.crt" \
                SSL_CERT_DIR="$travail/dossiercerts"; do
  maj "$https_direct/LISTE-tls.MAJ" "$variable" && ok "${variable%%=*} names the authority" \
    || faute "${variable%%=*}: $sortie"
done
# Added to the system as the chapter says, in a mount namespace of this
# test over copies of the system's store.
systeme=$(bloc_guide "$guide" "$chapitre" "update-ca-certificates")
if [ -z "$systeme" ]; then
  faute "the chapter does not add the authority to the system"
elif ! command -v update-ca-certificates >/dev/null || ! command -v unshare >/dev/null; then
  echo "update-ca-certificates or unshare missing (packages ca-certificates, util-linux): not followed"
else
  mkdir -p "$travail/ssl" "$travail/locales"
  cp -a /etc/ssl/certs "$travail/ssl/"
  cp /etc/ca-certificates.conf "$travail/ca-certificates.conf"
  poste "$https_direct/LISTE-tls.MAJ"
  sortie=$(env -u SSL_CERT_FILE -u CURL_CA_BUNDLE -u SSL_CERT_DIR unshare --mount --propagation private bash -c '
    set -e
    mount --bind "$1/ssl/certs" /etc/ssl/certs
    mount --bind "$1/locales" /usr/local/share/ca-certificates
    mount --bind "$1/ca-certificates.conf" /etc/ca-certificates.conf
    cd "$2"
    bash -c "$3" >/dev/null
    "$4" --product-dir "$5" --unattended --auto --verbose --timeout 20
  ' - "$travail" "$certs" "$systeme" "$exe" "$produit" 2>&1)
  [ $? -eq 0 ] && [ -f "$produit/LECON3.DAT" ] && ok "the authority added to the system is trusted" \
    || faute "the authority added to the system: $sortie"
  [ -e /usr/local/share/ca-certificates/autorite-ecole.crt ] && faute "the machine's own store was changed"
fi

# curl -v on the list's address, through the proxy, answers.
essai=$(grep -o '`curl -v ADRESSE -o /dev/null`' "$guide" | tr -d '`')
[ -n "$essai" ] || faute "the chapter no longer tries the address with curl"
essai=${essai//ADRESSE/${publie[http]}/LISTE-http.MAJ}
env "${avec[@]}" bash -c "$essai" 2>"$travail/curl.log" && grep -q "HTTP/1.[01] 200" "$travail/curl.log" \
  && ok "$essai" || faute "$essai: $(tail -n 5 "$travail/curl.log")"

[ $echec -eq 0 ] && echo "OK: the guide's proxy and certificates, followed with squid and openssl"
exit $echec

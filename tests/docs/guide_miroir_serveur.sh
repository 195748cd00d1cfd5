#!/usr/bin/env bash
# The guide's room mirror on the school's server, its commands run as
# written with real parts on loopback: scp fetches a machine's PARANET.LST
# over a real sshd (the machine salle1-01 is this one, named by scp's
# configuration), the mirror is made, nginx serves it as the guide sets it
# up (Debian's default site, the mirror linked into its root) and answers
# curl -I with 200 OK, python3's http.server serves it too, and a machine
# pointed at the mirror checks and updates through nginx. The server's
# folders (/opt/velorine, /srv, /var/www/html) are folders of this test.
# Without sshd (package openssh-server) scp is a local copy, said so; the
# test skips where nginx is not installed (package nginx-light).
# Usage: guide_miroir_serveur.sh SOURCE_DIR VELORINE_EXE
set -uo pipefail
. "$1/tests/support/outils.sh"
arguments_guide "$@"
chapitre="### Un miroir pour la salle"

command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || saute "nginx is not installed (package nginx-light)"
[ "$(id -u)" -eq 0 ] || saute "needs root, as nginx and sshd run here"

umask 022
t=$(mktemp -d)
chmod 755 "$t" # nginx's workers read the mirror as www-data
pids=()
nettoyer() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$t"
}
trap nettoyer EXIT
export VELORINE_MAJ_CONF_DIR=$t/conf
mkdir -p "$t/conf" "$t/editeur/DONNEES" "$t/poste/DONNEES" "$t/serveur/opt/velorine" "$t/www/html" "$t/nginx"

# The publisher, and a machine of the room (salle1-01) that reads its list.
serveur_http "$t/editeur" 120
pids+=("$serveur")
echo "leçon 3" >"$t/editeur/L3.DAT"
echo "sons 4" >"$t/editeur/DONNEES/SONS.DAT"
"$enreg" "$t/editeur/LISTE.MAJ" MAJQZ7INTERNET " 3" "$adresse/L3.DAT" LECON3.DAT \
  " 4" "$adresse/DONNEES/SONS.DAT" 'DONNEES\SONS.DAT'
"$enreg" "$t/poste/TEMPO.QZS" --at 24 " 2"
"$enreg" "$t/poste/PARANET.LST" --at 7 "$adresse/LISTE.MAJ"

# The school's web server: nginx with Debian's default site, on a port of
# its own.
port_nginx=$(port_libre)
base="http://127.0.0.1:$port_nginx"
defaut=/etc/nginx/sites-available/default
[ -f "$defaut" ] || saute "no default site $defaut (package nginx-light)"
sed -e "s|^\([[:space:]]*\)listen 80 default_server;|\1listen 127.0.0.1:$port_nginx default_server;|" \
    -e '/listen \[::\]:80/d' -e "s|root /var/www/html;|root $t/www/html;|" "$defaut" >"$t/nginx/default"
grep -q "listen 127.0.0.1:$port_nginx" "$t/nginx/default" && grep -q "root $t/www/html;" "$t/nginx/default" \
  || { echo "FAIL: Debian's default site changed: $(grep -E 'listen|root' "$defaut")"; exit 1; }
cat >"$t/nginx/nginx.conf" <<FIN
user www-data;
worker_processes 1;
pid $t/nginx/nginx.pid;
error_log $t/nginx/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  access_log $t/nginx/access.log;
  client_body_temp_path $t/nginx/corps;
  proxy_temp_path $t/nginx/proxy;
  fastcgi_temp_path $t/nginx/fastcgi;
  uwsgi_temp_path $t/nginx/uwsgi;
  scgi_temp_path $t/nginx/scgi;
  include $t/nginx/default;
}
FIN
timeout 120 nginx -p "$t/nginx" -c "$t/nginx/nginx.conf" -g 'daemon off;' 2>"$t/nginx/sortie" &
pids+=($!)

# salle1-01 over ssh: a real sshd on loopback, root's key, the machine's
# name and host key in scp's configuration.
copie_scp=
if [ -x /usr/sbin/sshd ] && command -v scp >/dev/null; then
  mkdir -p "$t/ssh" /run/sshd
  chmod 700 "$t/ssh"
  ssh-keygen -q -t ed25519 -N '' -f "$t/ssh/hote" && ssh-keygen -q -t ed25519 -N '' -f "$t/ssh/cle"
  cp "$t/ssh/cle.pub" "$t/ssh/autorisees"
  echo "salle1-01 $(cat "$t/ssh/hote.pub")" >"$t/ssh/connus"
  port_ssh=$(port_libre)
  cat >"$t/ssh/sshd_config" <<FIN
ListenAddress 127.0.0.1
Port $port_ssh
HostKey $t/ssh/hote
AuthorizedKeysFile $t/ssh/autorisees
PermitRootLogin prohibit-password
PasswordAuthentication no
UsePAM no
StrictModes no
PidFile none
Subsystem sftp internal-sftp
FIN
  cat >"$t/ssh/config" <<FIN
Host salle1-01
  HostName 127.0.0.1
  Port $port_ssh
  User root
  IdentityFile $t/ssh/cle
  IdentitiesOnly yes
  HostKeyAlias salle1-01
  UserKnownHostsFile $t/ssh/connus
  StrictHostKeyChecking yes
  BatchMode yes
FIN
  timeout 120 /usr/sbin/sshd -D -e -f "$t/ssh/sshd_config" 2>"$t/ssh/journal" &
  pids+=($!)
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port_ssh") 2>/dev/null && break; sleep 0.1; done
  copie_scp="scp() { command scp -F '$t/ssh/config' \"\$@\"; }"
else
  echo "sshd is not installed (package openssh-server): scp copies from this machine's folder"
  copie_scp='scp() { cp "${1#*:}" "$2"; }'
fi
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port_nginx") 2>/dev/null && break; sleep 0.1; done
(exec 3<>"/dev/tcp/127.0.0.1/$port_nginx") 2>/dev/null || { cat "$t/nginx/sortie" "$t/nginx/error.log"; saute "nginx does not start here"; }

# The server's folders in the guide's commands, those of this test.
ici() {
  sed -e "s|salle1-01:/opt/velorine/|salle1-01:$t/poste/|g" -e "s|/opt/velorine/|$t/serveur/opt/velorine/|g" \
      -e "s|/srv/velorine|$t/srv/velorine|g" -e "s|/var/www/html|$t/www/html|g" -e "s| /srv| $t/srv|g" \
      -e "s|http://serveur.ecole.lan:8080|http://127.0.0.1:PORT_ESSAI|g" -e "s|http://serveur.ecole.lan|$base|g"
}
lanceur="velorine-maj() { '$exe' --product-dir '$t/serveur/opt/velorine' \"\$@\"; }"

# The mirror made on the server, after fetching a machine's PARANET.LST.
commandes=$(bloc_guide "$guide" "$chapitre" "^scp ")
[ -n "$commandes" ] || faute "the chapter no longer fetches PARANET.LST with scp"
sortie=$(bash -c "$copie_scp; $lanceur; set -e; $(ici <<<"$commandes")" 2>&1)
code=$?
cmp -s "$t/poste/PARANET.LST" "$t/serveur/opt/velorine/PARANET.LST" && ok "scp copied salle1-01's PARANET.LST" \
  || faute "scp: $sortie $(cat "$t/ssh/journal" 2>/dev/null | tail -n 5)"
[ $code -eq 0 ] && grep -q "^Miroir à jour: 2 fichiers dans le miroir, dont 2 téléchargés$" <<<"$sortie" \
  && ok "the mirror is made" || faute "the mirror's commands ($code): $sortie"

# Served by nginx as the guide sets it up.
nginx_cmd=$(bloc_guide "$guide" "$chapitre" "nginx")
grep -q "^apt install nginx-light$" <<<"$nginx_cmd" || faute "the guide installs another nginx: $nginx_cmd"
paquet=$(grep '^apt install' <<<"$nginx_cmd")
apt-get install --simulate "${paquet#apt install }" >/dev/null 2>&1 || faute "$paquet: no such package here"
bash -c "set -e; $(grep -v '^apt install' <<<"$nginx_cmd" | ici)" || faute "$(grep -v '^apt' <<<"$nginx_cmd")"
essai=$(grep -o '`curl -I http://serveur.ecole.lan[^`]*`' "$guide" | head -n 1 | tr -d '`')
[ -n "$essai" ] || faute "the chapter no longer tries the mirror with curl -I"
reponse=$(bash -c "$(ici <<<"$essai")" 2>&1)
grep -q "^HTTP/1.1 200 OK" <<<"$reponse" && ok "$essai: 200 OK" || faute "$essai: $reponse"

# A machine pointed at the mirror checks, then updates, through nginx.
"$enreg" "$t/poste/PARANET.LST" --at 7 "$base/velorine/LISTE.MAJ"
verification=$("$exe" --product-dir "$t/poste" --unattended --check 2>&1)
[ "$(grep -cP "^\\d+\\t$base/velorine/version-\\d+/" <<<"$verification")" -eq 2 ] \
  && ok "--check shows the mirror's addresses" || faute "--check through the mirror: $verification"
sortie=$("$exe" --product-dir "$t/poste" --unattended --auto 2>&1) && cmp -s "$t/editeur/DONNEES/SONS.DAT" "$t/poste/DONNEES/SONS.DAT" \
  && [ "$(lireenreg "$t/poste/TEMPO.QZS" 24)" = " 4" ] && ok "the machine updated from the mirror through nginx" \
  || faute "the machine's update through nginx: $sortie"
grep -q "GET /velorine/version-[0-9]*/DONNEES/SONS.DAT" "$t/nginx/access.log" || faute "nginx served no file of the mirror"

# python3's http.server, the guide's trial server, serves the mirror too.
essai=$(bloc_guide "$guide" "$chapitre" "^python3 -m http.server")
port_essai=$(port_libre)
essai=$(ici <<<"$essai")
essai=${essai//8080/$port_essai}
bash -c "exec timeout 60 /usr/bin/$essai" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port_essai") 2>/dev/null && break; sleep 0.1; done
lien=$(curl -s "http://127.0.0.1:$port_essai/velorine/LISTE.MAJ" | tr -c '[:print:]' '\n' | grep -o "version-[0-9]*/L.*DAT" | head -n 1)
[ -n "$lien" ] && curl -sf "http://127.0.0.1:$port_essai/velorine/$lien" -o "$t/essai" && cmp -s "$t/essai" "$t/editeur/L3.DAT" \
  && ok "python3 -m http.server serves the mirror" || faute "python3 -m http.server: $essai"

[ $echec -eq 0 ] && echo "OK: the mirror on the school's server, with scp, nginx and http.server, as written"
exit $echec

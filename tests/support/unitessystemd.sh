# Helpers of the shell tests on systemd units, sourced by them.

# Verifies the units of DIR (its *.service and *.timer files, as they would
# be installed) with systemd-analyze verify. A service's program exists only
# once the package is installed: each service of DIR is rewritten in place
# to run EXE, the updater just built. Manual pages are checked with the
# package, not here. Returns 0 when systemd-analyze accepts the units and
# says nothing; 1 with its complaint on standard output when it does not;
# 77 with the reason on standard output where it cannot run here (not
# installed, no booted systemd).
verifier_unites() { # DIR EXE
  local sortie code
  if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze is not installed (package systemd)"
    return 77
  fi
  sed -i "s|^ExecStart=[^ ]*|ExecStart=$2|" "$1"/*.service
  sortie=$(cd "$1" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no -- *.service *.timer 2>&1)
  code=$?
  [ $code -eq 0 ] && [ -z "$sortie" ] && return 0
  if grep -q "System has not been booted with systemd\|Failed to connect to bus" <<<"$sortie"; then
    echo "systemd-analyze cannot run here: $sortie"
    return 77
  fi
  echo "systemd-analyze verify ($code): $sortie"
  return 1
}

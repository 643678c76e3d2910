#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing else.
# Idempotent: asks apt-get only for what is missing, and refreshes the package
# lists only when something is missing. Pass "fuzz" to add clang's libFuzzer.
set -euo pipefail

packages=(g++ cmake ninja-build qtbase5-dev libssl-dev zlib1g-dev
          libgtest-dev libgmock-dev libbenchmark-dev python3 openssl patch
          zsh bash-completion groff-base man-db dpkg-dev lintian)
if [[ "${1:-}" == "fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

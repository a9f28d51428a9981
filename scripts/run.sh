#!/usr/bin/env bash
# Sets up, builds, creates a library beside the program when there is none, and starts Lumora.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build
cmake --build build -j"$(nproc)"
# A workstation whose settings name a shared library keeps using that one.
if [ ! -e build/bin/Data.mdb ] &&
   ! grep -qiE '^[[:space:]]*DataBaseFilePath[[:space:]]*=[[:space:]]*[^[:space:]]' build/bin/UserDefault.ini 2>/dev/null; then
  echo "Creating a new library in build/bin (choose the password of the account admin)."
  build/bin/lumoradb init build/bin
fi
exec build/bin/lumora "$@"

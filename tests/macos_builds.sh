#!/usr/bin/env bash
# Builds the macOS programs for both processors with Zig and checks that each is a Mach-O
# executable for its processor; nothing runs them here (run from the source folder).
# Usage: macos_builds.sh
set -euo pipefail
cmake --workflow --preset macos-arm64
cmake --workflow --preset macos-x64
bash tests/check_macho.sh build/macos-arm64/bin/launcher arm64
bash tests/check_macho.sh build/macos-x64/bin/launcher x86_64

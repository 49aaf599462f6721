#!/usr/bin/env bash
# Includes follow the layer order of src/README.md; toolkit headers stay in src/platform/.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
"$here/scripts/check-layers"

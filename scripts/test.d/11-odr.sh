#!/usr/bin/env bash
# One definition per type name in namespace fennimar across the sources and tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
"$here/scripts/check-odr"

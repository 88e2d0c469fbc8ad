#!/usr/bin/env bash
# check-layers.sh: dependencies run downward. platform/ includes only itself; log/ only itself and
# platform/; the core folders never include a screen folder (shell/, workflows/, controls/, any
# ui/), and may use the library shared with the helper and its broker (shared/). Prints every
# include that breaks the rule and fails when there is one.
set -euo pipefail
app=$(cd "$(dirname "${BASH_SOURCE[0]}")/../app" && pwd)
status=0
check() { # folder, extended regular expression of the include paths it may use
  local folder=$1 allowed=$2 line
  while IFS= read -r line; do
    echo "layer violation: ${line#"$app"/}" >&2
    status=1
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$app/$folder"/*.h "$app/$folder"/*.cpp 2>/dev/null |
    grep -vE "#[[:space:]]*include[[:space:]]*\"($allowed)" || true)
}
check platform 'platform/'
check log 'log/|platform/'
core='platform/|log/|server/|enroll/|records/|notify/|helperclient/|shared/'
for folder in server enroll records notify helperclient; do
  check "$folder" "$core"
done
exit $status

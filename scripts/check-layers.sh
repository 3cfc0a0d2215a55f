#!/bin/bash
# Fails when a folder includes one above it or beside it: the folders form layers
# (README, "How it is built"), and the only include within a layer is http/ using
# discovery/ for the beacon exchange.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer=([app]=6 [ui]=5 [service]=4 [http]=3 [photos]=3 [music]=3 [discovery]=3
                  [tivo]=2 [prefs]=2 [platform]=1)
failed=0
for folder in "${!layer[@]}"; do
  while IFS=: read -r file included; do
    target=${included%%/*}
    [[ -n ${layer[$target]:-} && $target != "$folder" ]] || continue
    if (( layer[$target] < layer[$folder] )) || [[ $folder/$target == http/discovery ]]; then
      continue
    fi
    echo "$file includes $included: $folder/ may not depend on $target/" >&2
    failed=1
  done < <(grep -rHoE '^#include "[a-z]+/[^"]+"' "$folder" --include='*.h' --include='*.cpp' |
           sed -E 's/:#include "/:/; s/"$//')
done
exit $failed

#!/bin/bash
# Fails when a folder includes one above it or beside it: the folders form layers
# (README, "How it is built"). Within a layer the one include allowed is http/ using
# discovery/ for the beacon exchange; and the screen kit (kit/) is for the screens alone
# (ui/ and app/).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer=([app]=9 [ui]=8 [service]=7 [http]=6 [photos]=6 [music]=6 [discovery]=6 [transfers]=6
                  [tivo]=5 [prefs]=5 [kit]=4 [library]=4 [media]=3 [os]=2 [base]=1)
failed=0
for folder in "${!layer[@]}"; do
  while IFS=: read -r file included; do
    target=${included%%/*}
    [[ -n ${layer[$target]:-} && $target != "$folder" ]] || continue
    if [[ $target == kit && $folder != ui && $folder != app ]]; then
      echo "$file includes $included: only ui/ and app/ may use the screen kit" >&2
      failed=1
      continue
    fi
    if (( layer[$target] < layer[$folder] )) || [[ $folder/$target == http/discovery ]]; then
      continue
    fi
    echo "$file includes $included: $folder/ may not depend on $target/" >&2
    failed=1
  done < <(grep -rHoE '^#include "[a-z]+/[^"]+"' "$folder" --include='*.h' --include='*.cpp' |
           sed -E 's/:#include "/:/; s/"$//')
done
exit $failed

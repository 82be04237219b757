#!/usr/bin/env bash
# The borders between the layers hold at the include path each layer's library is
# compiled with: every header of the layers a layer may use is reachable, and no
# header of any other layer is. Only the preprocessor runs.
set -euo pipefail
views="$ZORVO_BINARY_DIR/layer_views"
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$ZORVO_BINARY_DIR/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each layer and what it may use: the map of the tree in README.md.
declare -A allowed=(
  [platform]="platform"
  [toolkit]="platform toolkit"
  [workbook]="platform workbook"
  [export]="platform toolkit workbook export"
  [generator]="platform toolkit workbook export generator"
  [inspector]="platform toolkit inspector"
  [login]="platform toolkit login"
  [app]="platform toolkit workbook export generator inspector login app"
)
layers="platform toolkit workbook export generator inspector login app"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Preprocesses the given source with the layer's include path; the errors go to $work/err.
preprocess() {
  local layer=$1 source=$2 flags=()
  while IFS= read -r dir; do [[ -n $dir ]] && flags+=(-I "$dir"); done <"$views/$layer.includes"
  "$cxx" -std=c++20 -E -x c++ "${flags[@]}" "$source" -o /dev/null 2>"$work/err"
}

for layer in $layers; do
  [[ -f $views/$layer.includes ]] || { fail "$layer has no library"; continue; }
  probe="$work/$layer-allowed.cpp"
  : >"$probe"
  for folder in ${allowed[$layer]}; do
    for header in "$ZORVO_SOURCE_DIR/$folder"/*.h; do
      echo "#include \"$folder/$(basename "$header")\"" >>"$probe"
    done
  done
  preprocess "$layer" "$probe" || fail "$layer cannot reach the layers it uses: $(head -1 "$work/err")"

  for folder in $layers; do
    [[ " ${allowed[$layer]} " == *" $folder "* ]] && continue
    header=$(cd "$ZORVO_SOURCE_DIR/$folder" && ls ./*.h | head -1)
    echo "#include \"$folder/${header#./}\"" >"$work/probe.cpp"
    if preprocess "$layer" "$work/probe.cpp"; then
      fail "$layer reaches $folder/${header#./}"
    elif ! grep -q 'No such file' "$work/err"; then
      fail "$layer: $(head -1 "$work/err")"
    fi
  done
done
# The toolkit's test hooks and its internal header stay below the program's own
# layers: a handler that reached them could answer its own boxes or take hold of
# widgets past the toolkit's interface.
for layer in $layers; do
  [[ $layer == toolkit ]] && continue
  while IFS= read -r hit; do
    fail "$layer includes a toolkit header kept from it: ${hit#"$ZORVO_SOURCE_DIR"/}"
  done < <(grep -rnE '#include[[:space:]]*[<"]toolkit/(testing|open_windows)\.h[">]' "$ZORVO_SOURCE_DIR/$layer" || true)
done
[[ $failures -eq 0 ]] && echo "every layer reaches exactly the layers below it that it uses"
exit $((failures > 0))

#!/usr/bin/env bash
# Control names come from the window descriptions: every element of every window has
# its constant; a misspelt control, one of another window or a reference spelt out
# from two texts fails to compile; a description whose names cannot be identifiers
# stops the configuration.
set -euo pipefail
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$ZORVO_BINARY_DIR/CMakeCache.txt")
flags=()
while IFS= read -r dir; do [[ -n $dir ]] && flags+=(-I "$dir"); done <"$ZORVO_BINARY_DIR/layer_views/app.includes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
compiles() { "$cxx" -std=c++20 -fsyntax-only -x c++ "${flags[@]}" "$1" 2>"$work/err"; }

# Every element of every description, by window and name.
python3 - "$ZORVO_SOURCE_DIR/resources/windows" >"$work/every.cpp" <<'PY'
import glob, json, sys
print('#include <string_view>')
windows = [json.load(open(f, encoding='utf-8')) for f in sorted(glob.glob(sys.argv[1] + '/*.json'))]
for w in windows:
    print(f'#include "controls/{w["name"]}.h"')
for w in windows:
    n = w['name']
    print(f'static_assert(std::string_view(controls::{n}::window.window) == "{n}" && '
          f'std::string_view(controls::{n}::window.control).empty());')
    for e in w['elements']:
        c = f'controls::{n}::{e["name"]}'
        print(f'static_assert(std::string_view({c}.window) == "{n}" && std::string_view({c}.control) == "{e["name"]}");')
PY
compiles "$work/every.cpp" || fail "the constants do not match the descriptions: $(grep -m1 error "$work/err")"

# Wrong names: a misspelling, a control of another window, an element of no window.
while IFS='|' read -r header ref; do
  printf '#include "controls/%s.h"\ntoolkit::ControlRef probe() { return %s; }\n' "$header" "$ref" >"$work/wrong.cpp"
  if compiles "$work/wrong.cpp"; then
    fail "$ref compiles"
  elif ! grep -q 'is not a member' "$work/err"; then
    fail "$ref: $(grep -m1 error "$work/err")"
  fi
done <<'CASES'
MainWindow|controls::MainWindow::超级列表框2
LoginWindow|controls::LoginWindow::超级列表框1
MainWindow|controls::MainWindow::外部数据库1
CASES
# Two texts make no reference: a name the compiler cannot check is spelt out on
# purpose, with ControlRef::named.
printf '#include "toolkit/toolkit.h"\ntoolkit::ControlRef probe() { return {"MainWindow", "超级列表框2"}; }\n' >"$work/wrong.cpp"
compiles "$work/wrong.cpp" && fail "a reference made of two texts compiles"
printf '#include "controls/MainWindow.h"\ntoolkit::ControlRef probe() { return controls::MainWindow::超级列表框1; }\n' >"$work/right.cpp"
compiles "$work/right.cpp" || fail "a control converts to no ControlRef: $(grep -m1 error "$work/err")"

# Descriptions whose element names cannot be constants.
generate() {
  rm -rf "$work/descriptions" "$work/out"
  mkdir -p "$work/descriptions"
  printf '{"name": "Probe", "kind": "window", "elements": [%s]}\n' "$1" >"$work/descriptions/Probe.json"
  cmake -DDESCRIPTIONS="$work/descriptions" -DOUTPUT="$work/out" \
    -P "$ZORVO_SOURCE_DIR/cmake/window_controls.cmake" 2>&1 | tr -s ' \n' ' ' >"$work/log"
  return "${PIPESTATUS[0]}"
}
element() { printf '{"name": "%s", "kind": "label", "parent": "Probe"}' "$1"; }
for name in "my button" "1号" "new" "a-b" "window" "Probe"; do
  if generate "$(element "$name")"; then
    fail "\"$name\" was taken as a control name"
  elif ! grep -q "\"$name\"" "$work/log"; then
    fail "\"$name\": the message does not name it: $(head -3 "$work/log")"
  fi
done
if generate "$(element 按钮1), $(element 按钮1)"; then
  fail "a name given twice was taken"
fi
generate "$(element 按钮1), $(element Edit_2)" || fail "good names refused: $(head -3 "$work/log")"
grep -q 'Control Edit_2{"Probe", "Edit_2"}' "$work/out/controls/Probe.h" || fail "Edit_2 has no constant"

[[ $failures -eq 0 ]] && echo "every control of the descriptions, and only those, has a constant"
exit $((failures > 0))

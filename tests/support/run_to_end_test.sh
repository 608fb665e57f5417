#!/usr/bin/env bash
# cmake/wine-test.sh against a probe ended in each way: the status it must give.
#   run_to_end_test.sh <wine-test.sh> <run_to_end_probe.exe>
runner="$1" probe="$2" failed=0
# way of ending | expected status of the runner
while read -r way expected; do
  "$runner" "$probe" "$way" >/dev/null 2>&1
  actual=$?
  if [ "$actual" != "$expected" ]; then
    echo "case '$way': runner status expected $expected, actual $actual" >&2
    failed=1
  fi
done <<'CASES'
return 0
exit 3
terminate 125
CASES
[ "$failed" = 0 ] && echo "run_to_end_test: 3 cases as expected"
exit "$failed"

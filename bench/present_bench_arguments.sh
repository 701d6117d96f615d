#!/bin/sh
# afterglow-present-bench's arguments: --help answers, anything it does not
# take is refused in one line with status 2 before any benchmark runs, and a
# run says each round on standard error. Argument: the program.
set -u
bench=$1
failed=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# expect STATUS TEXT-IN-OUTPUT ARGUMENTS...
expect() {
    status=$1 said=$2
    shift 2
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$bench" "$@" >"$out" 2>"$err"
    got=$?
    if [ $got -ne "$status" ] || ! grep -qF -- "$said" "$out" "$err"; then
        echo "FAIL: $* gave status $got (wanted $status and '$said')"
        cat "$out" "$err"
        failed=1
    elif [ "$status" -eq 2 ] && { [ -s "$out" ] || [ "$(wc -l <"$err")" -ne 1 ]; }; then
        echo "FAIL: $* refused, but not in one line on standard error"
        cat "$out" "$err"
        failed=1
    fi
}

expect 0 "Usage: afterglow-present-bench" --help
expect 2 "FRAMES is a count from 1, not 'foo'" foo
expect 2 "FRAMES is a count from 1, not '-5'" -5
expect 2 "FRAMES is a count from 1, not '0'" 0
expect 2 "ROUNDS is a count from 1, not '2x'" 6 2x
expect 2 "WAYS is surface, renderer or floor" 6 2 surfac
expect 2 "not also 'x'" 6 2 surface x
expect 2 "--outside needs PROGRAM" --outside
expect 2 "RUNS is a count from 1, not 'many'" --outside /bin/true many
expect 0 "round 2 of 2, floor: 6 frames" 6 2 surface,floor
exit $failed

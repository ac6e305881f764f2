# The X11 tools the end-to-end scripts drive the program with, found beside the
# project (or at KOLVARA_X11_TOOLS); without them the test is skipped (77).
tools=${KOLVARA_X11_TOOLS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/shared/tools/x11}
[[ -f "$tools/e2e.sh" ]] || { echo "no X11 test tools at $tools"; exit 77; }
. "$tools/e2e.sh"

#!/usr/bin/env bash
# test_package.sh STEP -- the Debian package, as a player gets it.
#
# build     packs the finished build with cpack and unpacks the package into a
#           temporary root (the fixture of every other step)
# contents  every asset, the desktop file, the icons, the metainfo, the
#           dependencies dpkg-shlibdeps found, the version
# scope     packing builds nothing the package does not hold
# validate  desktop-file-validate and appstreamcli accept what it installs
# lintian   lintian finds no error
# launcher  the grelmark command prepares the player's folder and hands links
#           on in the client's syntax (a stand-in client records what it gets)
# start     the real client starts under Xvfb from the player's folder
# link      xdg-open oxa://127.0.0.1:PORT, with a desktop whose only handler
#           is the package's menu entry, joins the loopback game server
#
# Environment (set by CTest): BUILD_DIR, SOURCE_DIR, WORK_DIR, VERSION,
# LOOPBACK_SERVER. Exit 77 (skipped) only when a tool the step needs is missing.
set -euo pipefail

step=${1:?step}
work=$WORK_DIR
root=$work/root
deb=$work/out/grelmark_${VERSION}_amd64.deb
share=$root/usr/share
data=$share/grelmark

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
need() { # tool...
    local tool
    for tool; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed (scripts/debian-packages.txt lists it; ./test.sh installs it)"
            exit 77
        fi
    done
}
finish() {
    if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
    echo "all checks passed"
}
# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
    local limit=$1; shift
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    until "$@"; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
file_has() { [ -f "$1" ] && grep -qF -- "$2" "$1"; }
logs_have() { cat "$1"/logs/*.log 2>/dev/null | grep -qF -- "$2"; }

# Processes this step started, ended by their ids when it ends.
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill -TERM -- "$pid" 2>/dev/null || :
    done
    wait 2>/dev/null || :
}
trap cleanup EXIT
# A time-out's signal ends the step through the same clean-up.
trap 'exit 143' TERM INT

# A player's home with the XDG folders, empty, for one step.
home_for() { # name
    local home=$work/home-$1
    rm -rf -- "$home"
    mkdir -p -- "$home/data" "$home/config" "$home/cache" "$home/config-dirs"
    echo "$home"
}
# The environment of a player of the temporary root, in penv.
player_env() { # home
    local home=$1
    penv=(HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
        XDG_CACHE_HOME="$home/cache" XDG_CONFIG_DIRS="$home/config-dirs" XDG_DATA_DIRS="$share"
        PATH="$root/usr/games:$root/usr/bin:/usr/bin:/bin")
}

# An Xvfb of this step's own; it picks a free display and names it.
start_display() {
    local number=$work/display-$step
    rm -f -- "$number"
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$number" >/dev/null 2>&1 &
    started+=("$!")
    wait_for 20 test -s "$number" || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$number")"
}
client_env=(LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null LP_NUM_THREADS=2 GRELMARK_LAN_PORTS=none)

case $step in
build)
    need dpkg-deb dpkg-shlibdeps cpack
    rm -rf -- "$work"
    mkdir -p -- "$work/out"
    cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/out"
    test -f "$deb"
    dpkg-deb -x "$deb" "$root"
    # What the package depends on is installed beside it in a real root; the
    # fonts it links are this machine's.
    mkdir -p -- "$share/fonts/truetype"
    ln -s /usr/share/fonts/truetype/dejavu "$share/fonts/truetype/dejavu"
    # What the package's triggers do on an installation: the handler cache.
    if command -v update-desktop-database >/dev/null; then
        update-desktop-database "$share/applications"
    fi
    echo "built $deb"
    ;;

contents)
    # Every asset the build made for the client, the same bytes; nothing else.
    built=$BUILD_DIR/run
    count=0
    for folder in png kv6 wav fonts maps; do
        while IFS= read -r -d '' file; do
            relative=${file#"$built"/}
            count=$((count + 1))
            if [ ! -e "$data/$relative" ]; then
                fail "asset $relative is missing"
            elif ! cmp -s -- "$file" "$data/$relative"; then
                fail "asset $relative differs from the built one"
            fi
        done < <(find "$built/$folder" -type f -print0)
    done
    check "assets found in the build" [ "$count" -gt 60 ]
    while IFS= read -r -d '' file; do
        relative=${file#"$data"/}
        [ "$relative" = config.ini ] || [ -e "$built/$relative" ] || fail "stray file $relative"
    done < <(find "$data" \( -type f -o -type l \) -print0)
    for font in Fixedsys.ttf Terminal.ttf; do
        link=$(readlink -- "$data/fonts/$font" || :)
        check "fonts/$font links into fonts-dejavu-core, relatively" \
            test "${link#../../fonts/truetype/dejavu/}" != "$link"
    done
    check "default config.ini" cmp -s -- "$SOURCE_DIR/data/config.ini" "$data/config.ini"
    check "launcher on the PATH of games" test -x "$root/usr/games/grelmark"
    check "launcher is a POSIX shell script" sh -n "$root/usr/games/grelmark"
    check "client" test -x "$root/usr/libexec/grelmark/grelmark"
    check "client reports the package's version" grep -qaF "v$VERSION" "$root/usr/libexec/grelmark/grelmark"

    desktop=$share/applications/grelmark.desktop
    check "desktop file" test -f "$desktop"
    for line in "Name=Grelmark" "Icon=grelmark" "Exec=grelmark %u" "MimeType=x-scheme-handler/oxa;" "Terminal=false"; do
        check "desktop file: $line" grep -qxF -- "$line" "$desktop"
    done
    categories=$(sed -n 's/^Categories=//p' "$desktop")
    for category in Game ActionGame; do
        check "desktop file: category $category" grep -qw -- "$category" <<<"$categories"
    done
    for size in 48 128 256; do
        icon=$share/icons/hicolor/${size}x$size/apps/grelmark.png
        check "icon ${size}x$size" grep -qF "PNG image data, $size x $size," <<<"$(file -b -- "$icon" 2>&1)"
    done
    metainfo=$(ls "$share"/metainfo/*.metainfo.xml 2>/dev/null || :)
    check "metainfo" test -n "$metainfo"
    check "metainfo names the menu entry" grep -qF '<launchable type="desktop-id">grelmark.desktop</launchable>' $metainfo
    check "metainfo has a screenshot" grep -qF '<screenshot type="default">' $metainfo
    check "metainfo has this release" grep -qF "<release version=\"$VERSION\"" $metainfo
    check "manual page" test -s "$share/man/man6/grelmark.6.gz"
    check "copyright" test -s "$share/doc/grelmark/copyright"

    # The dependencies come from what the client links.
    check "package version" test "$(dpkg-deb -f "$deb" Version)" = "$VERSION"
    depends=$(dpkg-deb -f "$deb" Depends)
    # By library, whatever its soname's number on this release.
    for package in libc libglfw libglew libopenal libenet libdeflate libsndfile liblodepng libinih fonts-dejavu-core; do
        check "depends on $package" grep -qE "(^|, )$package[0-9.]*( |,|$)" <<<"$depends"
    done
    check "no development package among the dependencies" test -z "$(grep -oE '[a-z0-9.+-]+-dev\b' <<<"$depends")"
    finish
    ;;

scope)
    # What cpack's install step would build, read from a dry run of it in
    # the build: nothing of the tests or the benchmarks, which the package
    # does not hold (./package.sh builds what it holds before packing).
    [ -f "$BUILD_DIR/Makefile" ] || { echo "SKIP: the build does not use Makefiles"; exit 77; }
    need make
    visited=$(make -n -C "$BUILD_DIR" preinstall 2>&1 | sed -n 's/.*Built target \([A-Za-z0-9_]*\).*/\1/p' | sort -u)
    echo "install step builds: $(tr '\n' ' ' <<<"$visited")"
    for target in unit_tests integration_tests loopback_server; do
        check "the install step does not build $target" test -z "$(grep -x -- "$target" <<<"$visited")"
    done
    check "the install step builds no benchmark" test -z "$(grep '^bench_' <<<"$visited")"
    finish
    ;;

validate)
    need desktop-file-validate appstreamcli
    check "desktop-file-validate" desktop-file-validate "$share/applications/grelmark.desktop"
    for metainfo in "$share"/metainfo/*.metainfo.xml; do
        check "appstreamcli validate $(basename "$metainfo")" appstreamcli validate --no-net "$metainfo"
    done
    finish
    ;;

lintian)
    need lintian
    # Errors fail the step; warnings and notes are shown for the record.
    set +e
    output=$(lintian --fail-on error --display-level ">=info" "$deb" 2>&1)
    status=$?
    set -e
    echo "$output"
    check "lintian finds no error" test "$status" -eq 0
    check "lintian reports no error tag" test -z "$(grep '^E: ' <<<"$output")"
    finish
    ;;

launcher)
    # The same tree with a stand-in client that records its folder and its
    # arguments, one per line between markers.
    fake=$work/fake
    rm -rf -- "$fake"
    cp -a -- "$root" "$fake"
    recorder=$fake/usr/libexec/grelmark/grelmark
    cat >"$recorder" <<'EOF'
#!/bin/sh
{ echo "dir=$(pwd)"; for a in "$@"; do printf 'arg<%s>\n' "$a"; done; } >>"$GRELMARK_RECORD"
EOF
    chmod +x -- "$recorder"
    home=$(home_for launcher)
    record=$home/record
    player_env "$home"
    launch() { # arguments...: runs the launcher as the player; its record
        : >"$record"
        (cd / && env -i "${penv[@]}" GRELMARK_RECORD="$record" "$fake/usr/games/grelmark" "$@")
    }
    run=$home/data/grelmark

    launch
    check "first start makes the player's folder" test -d "$run"
    check "the client runs in it" grep -qxF "dir=$run" "$record"
    check "config.ini copied" cmp -s -- "$data/config.ini" "$run/config.ini"
    check "config.ini is the player's to change" test -w "$run/config.ini" -a ! -L "$run/config.ini"
    for folder in png kv6 wav fonts maps; do
        check "$folder links to the shared assets" test "$(readlink -- "$run/$folder")" = "$fake/usr/share/grelmark/$folder"
    done
    check "no temporary left" test -z "$(find "$run" -name '.config.ini.*')"

    echo "name = EDITED" >>"$run/config.ini"
    # A link from an older installation is pointed at this one; a folder of
    # the player's own stays as it is.
    rm -- "$run/png" "$run/wav"
    mkdir -p -- "$home/old/png"
    ln -s -- "$home/old/png" "$run/png"
    mkdir -- "$run/wav"
    touch -- "$run/wav/mine.wav"
    launch
    check "second start keeps the edited config.ini" grep -qxF "name = EDITED" "$run/config.ini"
    check "an old link is pointed at the installed assets" test "$(readlink -- "$run/png")" = "$fake/usr/share/grelmark/png"
    check "a folder of the player's own is kept" test -f "$run/wav/mine.wav"

    # Without XDG_DATA_HOME (or with a relative one) the folder is ~/.local/share/grelmark.
    : >"$record"
    (cd / && env -i HOME="$home" XDG_DATA_HOME=relative GRELMARK_RECORD="$record" "$fake/usr/games/grelmark")
    check "default folder under ~/.local/share" grep -qxF "dir=$home/.local/share/grelmark" "$record"
    # Through a symbolic link on the PATH, as /usr/local/bin/grelmark might be.
    ln -sf -- "$fake/usr/games/grelmark" "$home/linked"
    : >"$record"
    (cd / && env -i "${penv[@]}" GRELMARK_RECORD="$record" "$home/linked" -oxa://127.0.0.3:5)
    check "started through a symbolic link" grep -qxF "arg<-oxa://127.0.0.3:5>" "$record"

    # What the client is given for what the launcher is given. A link from a
    # web page is never run by the shell: the marker files must not appear.
    marker=$home/pwned
    cases=(
        "oxa://127.0.0.1:32887|-oxa://127.0.0.1:32887"
        "oxa://127.0.0.1:32887/|-oxa://127.0.0.1:32887"
        "OXA://127.0.0.1:1234|-oxa://127.0.0.1:1234"
        "-oxa://127.0.0.1:32887|-oxa://127.0.0.1:32887"
        "maps/demo.vxl|maps/demo.vxl"
        "--help|--help"
        "oxa://127.0.0.3:5/\$(touch $marker)|-oxa://127.0.0.3:5/\$(touch $marker)"
        "oxa://127.0.0.3:5;touch $marker;|-oxa://127.0.0.3:5;touch $marker;"
        "oxa://127.0.0.3:\`touch $marker\`|-oxa://127.0.0.3:\`touch $marker\`"
        "oxa://a b*|-oxa://a b*"
    )
    for case in "${cases[@]}"; do
        given=${case%%|*}
        expected=${case#*|}
        launch "$given"
        check "'$given' reaches the client as '$expected'" \
            test "$(grep '^arg' "$record")" = "arg<$expected>"
    done
    launch "oxa://127.0.0.3:5" "second argument"
    check "every argument passed on, in order" \
        test "$(grep '^arg' "$record" | tr '\n' '|')" = "arg<-oxa://127.0.0.3:5>|arg<second argument>|"
    launch ""
    check "an empty argument passed on" test "$(grep '^arg' "$record")" = "arg<>"
    check "no argument ran as a command" test ! -e "$marker"
    finish
    ;;

start)
    need Xvfb
    start_display
    home=$(home_for start)
    run=$home/data/grelmark
    player_env "$home"
    env -i "${penv[@]}" DISPLAY="$DISPLAY" "${client_env[@]}" \
        "$root/usr/games/grelmark" >"$home/client.out" 2>&1 &
    client=$!
    started+=("$client")
    check "the client starts and draws" wait_for 60 logs_have "$run" "Renderer: "
    check "the client runs in the player's folder" test -d "$run/logs" -a -d "$run/cache" -a -d "$run/screenshots"
    kill -TERM "$client"
    status=0
    wait "$client" || status=$?
    check "the client ends cleanly" test "$status" -eq 0
    log=$(cat "$run"/logs/*.log)
    check "no error in the log" test -z "$(grep -E ' (ERROR|FATAL) ' <<<"$log")"
    [ "$failures" -eq 0 ] || { echo "$log"; cat "$home/client.out"; }
    finish
    ;;

link)
    need Xvfb xdg-open xdg-mime update-desktop-database
    home=$(home_for link)
    run=$home/data/grelmark
    # A desktop of no known kind, whose only applications are the package's;
    # a browser must never run.
    guard=$home/browser
    printf '#!/bin/sh\necho "$@" >>"%s.ran"\nexit 1\n' "$guard" >"$guard"
    chmod +x -- "$guard"
    desktop_env=(XDG_CURRENT_DESKTOP=X-Generic BROWSER="$guard")
    player_env "$home"
    # The menu entry's own registration (its MimeType, in the handler cache)
    # makes it the handler, with no choice of the player's yet...
    handler=$(env -i "${penv[@]}" "${desktop_env[@]}" xdg-mime query default x-scheme-handler/oxa)
    check "the installed entry handles oxa: links" test "$handler" = grelmark.desktop
    # ...and as the player's recorded choice.
    printf '[Default Applications]\nx-scheme-handler/oxa=grelmark.desktop\n' >"$home/config/mimeapps.list"
    handler=$(env -i "${penv[@]}" "${desktop_env[@]}" xdg-mime query default x-scheme-handler/oxa)
    check "xdg-mime resolves oxa: to grelmark.desktop" test "$handler" = grelmark.desktop
    command=$(env -i "${penv[@]}" sh -c 'command -v grelmark')
    check "its Exec runs the package's launcher" test "$command" = "$root/usr/games/grelmark"

    start_display
    mkdir -p -- "$home/server"
    printf 'accept 3\nsleep 60\n' >"$home/server/script"
    "$LOOPBACK_SERVER" "$home/server/script" "$home/server/log" 0 >"$home/server/out" 2>&1 &
    server=$!
    started+=("$server")
    wait_for 10 file_has "$home/server/out" "port " || { fail "the server did not start"; finish; }
    port=$(sed -n 's/^port //p' "$home/server/out")
    # In a session of its own, so that xdg-open, the launcher and the client
    # end together.
    env -i "${penv[@]}" "${desktop_env[@]}" DISPLAY="$DISPLAY" "${client_env[@]}" \
        setsid xdg-open "oxa://127.0.0.1:$port" >"$home/xdg-open.out" 2>&1 &
    opener=$!
    started+=("-$opener")
    check "the server sees the client connect" wait_for 60 file_has "$home/server/log" "connect version=3"
    check "the client connects to the link's address" logs_have "$run" "Connecting to 127.0.0.1 at port $port"
    # The client ends cleanly on the signal, before its display goes.
    kill -TERM -- "-$opener" 2>/dev/null || :
    wait "$opener" 2>/dev/null || :
    group_gone() { ! kill -0 -- "-$opener" 2>/dev/null; }
    check "the client ends" wait_for 30 group_gone
    check "no browser was asked" test ! -e "$guard.ran"
    [ "$failures" -eq 0 ] || { cat "$home/xdg-open.out" "$home/server/log"; cat "$run"/logs/*.log 2>/dev/null; }
    finish
    ;;

*)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac

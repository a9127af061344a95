# The base of a brand-new Debian that scripts/try-fresh and scripts/try-graders lay a fresh
# overlay over for each run; sourced by them, not run. The caller sets:
#   root   the checkout          suite  bullseye, bookworm or trixie     arch  the system's architecture
#   cache  where bases are kept  base   the base's folder       user  the plain user to make
# and has a function say. make_fresh_base makes the base with debootstrap: a minimal system
# with sudo, git and certificates, and the plain user with sudo; kept for later runs.
make_fresh_base() {
    local mirror
    if ! mirror=${MIRROR:-$("$root/scripts/apt-archive")}; then
        echo "No package archive in this machine's apt sources: set MIRROR" >&2
        exit 1
    fi
    say "Making the base system $base from $mirror"
    rm -rf "$base.partial"
    debootstrap --arch="$arch" --variant=minbase --include=sudo,git,ca-certificates "$suite" \
        "$base.partial" "$mirror" >"$cache/$suite-debootstrap.log" 2>&1 ||
        {
            tail -n 20 "$cache/$suite-debootstrap.log" >&2
            exit 1
        }
    chroot "$base.partial" useradd --create-home --shell /bin/bash "$user"
    echo "$user ALL=(ALL) NOPASSWD:ALL" >"$base.partial/etc/sudoers.d/$user"
    chmod 440 "$base.partial/etc/sudoers.d/$user"
    chroot "$base.partial" apt-get clean
    mv "$base.partial" "$base"
}
